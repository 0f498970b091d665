# "make deb": a Debian package of what cmake/Install.cmake installs, with the prefix /usr. The
# shared libraries the binaries link are found by dpkg-shlibdeps; what is loaded at run time
# (GStreamer's decoders and sinks, the OpenGL drivers, the help's opener) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palomire)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Palomire developers")
set(CPACK_PACKAGE_CONTACT "Palomire developers <palomire-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated 3-D meadow with butterflies as desktop wallpaper")
set(CPACK_PACKAGE_DESCRIPTION
"Palomire turns the X11 desktop into a sunny meadow under two sky domes,
with a sun and its lens flares, where a swarm of butterflies flutters over
the grass, with music. It runs behind the desktop icons as the wallpaper,
as an xscreensaver hack or in a window of its own, on OpenGL.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install step then sees CMAKE_INSTALL_PREFIX=/usr (and DESTDIR the staging folder), which
# the systemd unit and the manual page write as the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, libegl-mesa0, qt6-wayland, libdecor-0-plugin-1-cairo, gstreamer1.0-pulseaudio, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
