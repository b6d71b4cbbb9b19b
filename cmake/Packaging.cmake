# A Debian package of everything `cmake --install` puts in place. dpkg-shlibdeps works out the
# dependencies from the binaries, so the package pulls exactly the Qt, FluidSynth, ALSA and gammu
# libraries that the build linked; our own libraries are found in the build tree's lib/ringsmith.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ringsmith)
set(CPACK_PACKAGE_VENDOR Fenwright)
set(CPACK_PACKAGE_CONTACT "Ringsmith Studio developers <ringsmith@fenwright.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for polyphonic mobile-phone ringtones")
set(CPACK_PACKAGE_DESCRIPTION "Ringsmith Studio opens Standard MIDI Files and Smart Messaging
ringtones, shows every channel in a piano-roll window, edits notes, instruments, controllers and
SP-MIDI priorities, plays a ringtone as a chosen phone would, and moves it to and from a phone.
The package also holds the ringtone command-line tool and the Tonebase MIDI library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib/ringsmith)
# The built-in synthesizer plays with its default SoundFont; gammu's own tools help set up a phone.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gammu")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ringsmith.fenwright.example")
include(CPack)
