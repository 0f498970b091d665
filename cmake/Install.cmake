# What "make install" puts where, below the prefix (/usr/local, or /usr for the package):
#   bin/palomire, bin/palomire-tool          the program and the data tool
#   bin/palomire-bench                       what palomire --bench runs (tools/bench)
#   lib/palomire/modules/*.so         the modules palomire opens on first use: the movie
#                                            writer, the compression dialog, the settings dialogs
#   share/palomire/                          pack0.pak and the help (Orvane/Help: CHM and HTML)
#   share/applications/                      desktop entries: wallpaper, settings, preview, and the
#                                            one that lets KWin give the wallpaper its window list
#   share/icons/hicolor/NxN/apps/            the icon in each size the data generator paints
#   share/man/man1/palomire.1.gz             the manual pages (and palomire-tool.1.gz,
#                                            palomire-bench.1.gz)
#   lib/systemd/user/palomire.service        the wallpaper as a systemd user unit
#   libexec/xscreensaver/palomire            the hack xscreensaver starts (a link to bin/palomire)
#   share/xscreensaver/config/palomire.xml   the hack's settings for xscreensaver's dialog
#   share/doc/palomire/                      copyright and changelog
# The program finds share/palomire from its own folder (bin/../share/palomire), so a tree staged
# with DESTDIR runs where it lies; only the unit's ExecStart and the manual page name the prefix.

set(pal_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(pal_staged ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pal_staged})

if(TARGET palomire-tool)
  install(TARGETS palomire-tool RUNTIME DESTINATION bin)
endif()
if(TARGET pal_pack)
  install(FILES ${PALOMIRE_BIN_DIR}/pack0.pak DESTINATION share/palomire)
endif()

# ---- Help as HTML ---------------------------------------------------------------------------
# The same pages the CHM books are compiled from, laid out for a browser beside the CHM files
# (bin/Orvane/Help/aw/index.html in the build's program folder).
set(help_html_outputs "")
foreach(book aw ss)
  set(source ${CMAKE_SOURCE_DIR}/data/help/${book})
  if(NOT IS_DIRECTORY ${source})
    continue()
  endif()
  set(output ${PALOMIRE_BIN_DIR}/Orvane/Help/${book})
  file(GLOB pages CONFIGURE_DEPENDS ${source}/* ${CMAKE_SOURCE_DIR}/data/help/common/*)
  add_custom_command(OUTPUT ${output}/index.html
    COMMAND ${CMAKE_COMMAND} -DBOOK=${source} -DCOMMON=${CMAKE_SOURCE_DIR}/data/help/common
            -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/HtmlHelp.cmake
    DEPENDS ${pages} ${CMAKE_SOURCE_DIR}/cmake/HtmlHelp.cmake
    COMMENT "Laying out the HTML help of ${book}")
  list(APPEND help_html_outputs ${output}/index.html)
  install(DIRECTORY ${output} DESTINATION share/palomire/Orvane/Help)
endforeach()
if(help_html_outputs)
  add_custom_target(pal_help_html ALL DEPENDS ${help_html_outputs})
endif()

# ---- Desktop entries and icons --------------------------------------------------------------
install(FILES ${pal_packaging}/palomire.desktop ${pal_packaging}/palomire-settings.desktop
              ${pal_packaging}/palomire-preview.desktop
        DESTINATION share/applications)
if(TARGET pal_data)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${CMAKE_BINARY_DIR}/generated-data-resources/palomire-icon-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME palomire.png)
  endforeach()
endif()

# ---- Screensaver hack -----------------------------------------------------------------------
# xscreensaver starts hacks from libexec/xscreensaver by name; a relative link keeps the tree
# relocatable, and the program still finds its data through its own (resolved) path.
file(CREATE_LINK ../../bin/palomire ${pal_staged}/palomire-hack SYMBOLIC)
install(FILES ${pal_staged}/palomire-hack DESTINATION libexec/xscreensaver RENAME palomire)
install(FILES ${CMAKE_SOURCE_DIR}/data/xscreensaver/palomire.xml
        DESTINATION share/xscreensaver/config)
# Where screensavers that list hacks as desktop entries look for them.
install(FILES ${CMAKE_SOURCE_DIR}/data/xscreensaver/palomire-screensaver.desktop
        DESTINATION share/applications/screensavers)

# ---- Desktop shells ---------------------------------------------------------------------------
# GNOME Shell finds system-wide extensions in share/gnome-shell/extensions/<uuid>/ of every data
# folder (XDG_DATA_DIRS): /usr and /usr/local both are.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/shells/gnome/palomire@palomire DESTINATION share/gnome-shell/extensions)
# Plasma finds wallpaper plugins in share/plasma/wallpapers/<id>/ of the same data folders; the
# user chooses it in "Configure Desktop and Wallpaper".
install(DIRECTORY ${CMAKE_SOURCE_DIR}/shells/plasma/org.palomire.meadow DESTINATION share/plasma/wallpapers)

# A default for nemo-desktop (see the file), read where the settings schemas of the system are
# compiled: the package's (prefix /usr) through dpkg's trigger; for another prefix the user sets
# the key (docs/desktop.md).
install(FILES ${CMAKE_SOURCE_DIR}/data/gsettings/90_palomire.gschema.override DESTINATION share/glib-2.0/schemas)

# ---- Files that name the prefix -------------------------------------------------------------
# Made at install time, so that "cmake --install --prefix P" and the package (prefix /usr)
# each get their own prefix, not the one the build was configured with.
find_program(PALOMIRE_GZIP gzip REQUIRED)
install(CODE "
  set(staged \"${pal_staged}/install\")
  file(MAKE_DIRECTORY \"\${staged}\")
  set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(VERSION \"${PALOMIRE_VERSION_TEXT}\")
  set(PACKAGE_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${pal_packaging}/palomire.service.in\" \"\${staged}/palomire.service\" @ONLY)
  configure_file(\"${pal_packaging}/palomire-window-list.desktop.in\" \"\${staged}/palomire-window-list.desktop\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/palomire.1\" \"\${staged}/palomire.1\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/palomire-tool.1\" \"\${staged}/palomire-tool.1\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/palomire-bench.1\" \"\${staged}/palomire-bench.1\" @ONLY)
  configure_file(\"${pal_packaging}/changelog\" \"\${staged}/changelog\" @ONLY)
  foreach(page palomire.1 palomire-tool.1 palomire-bench.1 changelog)
    # -n keeps the time and name out, so the same page always packs to the same bytes.
    execute_process(COMMAND \"${PALOMIRE_GZIP}\" -9nf \"\${staged}/\${page}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip of \${page} failed\")
    endif()
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\" TYPE FILE
       FILES \"\${staged}/palomire.service\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
       FILES \"\${staged}/palomire-window-list.desktop\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/man/man1\" TYPE FILE
       FILES \"\${staged}/palomire.1.gz\" \"\${staged}/palomire-tool.1.gz\" \"\${staged}/palomire-bench.1.gz\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/palomire\" TYPE FILE
       FILES \"\${staged}/changelog.gz\")
")
install(FILES ${pal_packaging}/copyright DESTINATION share/doc/palomire)
