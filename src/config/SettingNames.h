#pragma once
// The name of every setting and command of the configuration, written once. Whoever registers,
// issues, resets or recognises an entry by name, and whoever writes a line of the configuration
// file, takes the name from here: the names are what saved files hold, so each one is spelled
// exactly as it appears in them (v_resolutin included), and the constant carries the same name.

namespace setting {

// The engine's own, in the order the configuration registers them (the order of a saved file).
inline constexpr const char* reset_config = "reset_config";
inline constexpr const char* s_stop_engine = "s_stop_engine";
inline constexpr const char* v_resolutin = "v_resolutin";
inline constexpr const char* v_bpp = "v_bpp";
inline constexpr const char* v_fullscreen = "v_fullscreen";
inline constexpr const char* v_frequency = "v_frequency";
inline constexpr const char* v_brightness = "v_brightness";
inline constexpr const char* v_vsync = "v_vsync";
inline constexpr const char* v_max_fps = "v_max_fps";
inline constexpr const char* v_battery_fps = "v_battery_fps";
inline constexpr const char* change_video_mode = "change_video_mode";
inline constexpr const char* r_cast_shadows = "r_cast_shadows";
inline constexpr const char* r_show_octree_nodes = "r_show_octree_nodes";
inline constexpr const char* r_show_faces_edges = "r_show_faces_edges";
inline constexpr const char* r_show_faces_normals = "r_show_faces_normals";
inline constexpr const char* r_texture_anisotropy = "r_texture_anisotropy";
inline constexpr const char* r_render_scale = "r_render_scale";
inline constexpr const char* r_keep_background = "r_keep_background";
inline constexpr const char* c_invert_mouse = "c_invert_mouse";
inline constexpr const char* c_smooth_mouse = "c_smooth_mouse";
inline constexpr const char* c_mouse_sensitivity = "c_mouse_sensitivity";
inline constexpr const char* sc_take_screenshot = "sc_take_screenshot";
inline constexpr const char* sc_take_screenshot_igf = "sc_take_screenshot_igf";
inline constexpr const char* sc_take_screenshot_tga = "sc_take_screenshot_tga";
inline constexpr const char* sc_take_screenshot_jpg = "sc_take_screenshot_jpg";
inline constexpr const char* sc_take_screenshot_format = "sc_take_screenshot_format";
inline constexpr const char* sc_start_movie_record = "sc_start_movie_record";
inline constexpr const char* sc_stop_movie_record = "sc_stop_movie_record";
inline constexpr const char* t_engine_speed = "t_engine_speed";
inline constexpr const char* exit = "exit";

// The scene's, registered when the scene starts; the settings dialogs write the first four too.
inline constexpr const char* g_mute = "g_mute";
inline constexpr const char* g_play_original_soundtrack = "g_play_original_soundtrack";
inline constexpr const char* g_user_soundtrack_path = "g_user_soundtrack_path";
inline constexpr const char* g_screensaver_exist_on = "g_screensaver_exist_on";
inline constexpr const char* g_mute_when_others_play = "g_mute_when_others_play";

} // namespace setting
