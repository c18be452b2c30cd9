# The Debian package: cpack -G DEB in the build folder. Library dependencies come from dpkg-shlibdeps; the tools
# the program starts are recommended.
set(CPACK_PACKAGE_NAME lyrevane-tagger)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lyrevane Tagger developers")
set(CPACK_PACKAGE_CONTACT ${LYREVANE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music tag editor with renaming, conversion and online look-ups")
set(CPACK_PACKAGE_DESCRIPTION
    "Lyrevane Tagger lists the audio files of a folder with their tags and
edits the tags of one or many files at once (MP3, FLAC, Ogg Vorbis and
Opus, MP4, APE, WMA, WAV, cue sheets). It fills tags from file names,
renames files and folders from tags, looks albums, covers and lyrics up
online, converts audio with real encoders, checks files for lossy
transcodes, rips audio CDs and exports to iPods. Its interface is
Russian. The command lyrevane does the same work from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LYREVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The window needs a platform plugin, which the Qt libraries only recommend. libgpod is opened when an iPod is,
# so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libgpod4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "lame, flac, vorbis-tools, opus-tools, ffmpeg, sox, libchromaprint-tools, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "faad, shntool, libjmac-java, default-jre-headless, udisks2")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
