# Every dependency, with the Debian package that brings it when it is missing.

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  message(FATAL_ERROR "pkg-config was not found: install the Debian package pkg-config")
endif()

find_package(Qt6 6.4 QUIET COMPONENTS Core Gui Widgets Network Test DBus)
if(NOT Qt6_FOUND)
  message(FATAL_ERROR "Qt 6 (Core, Gui, Widgets, Network, Test, DBus) was not found: "
                      "install the Debian packages qt6-base-dev and qt6-base-dev-tools")
endif()

function(sonquill_require_pkg target module package)
  pkg_check_modules(${target} QUIET IMPORTED_TARGET ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${module} was not found by pkg-config: install the Debian package ${package}")
  endif()
endfunction()

sonquill_require_pkg(AVFORMAT libavformat libavformat-dev)
sonquill_require_pkg(AVCODEC  libavcodec  libavcodec-dev)
sonquill_require_pkg(AVUTIL   libavutil   libavutil-dev)
sonquill_require_pkg(SWSCALE  libswscale  libswscale-dev)
sonquill_require_pkg(AVFILTER libavfilter libavfilter-dev)
sonquill_require_pkg(AVDEVICE libavdevice libavdevice-dev)
sonquill_require_pkg(TAGLIB   taglib      libtag1-dev)
sonquill_require_pkg(LIBCRYPTO libcrypto  libssl-dev)
sonquill_require_pkg(LIBARCHIVE libarchive libarchive-dev)

find_program(SONQUILL_FFMPEG ffmpeg)
find_program(SONQUILL_FFPROBE ffprobe)
if(NOT SONQUILL_FFMPEG OR NOT SONQUILL_FFPROBE)
  message(FATAL_ERROR "The ffmpeg and ffprobe programs were not found: install the Debian package ffmpeg")
endif()
# The link must point at the real program, not at an earlier link of ours.
get_filename_component(SONQUILL_FFMPEG_REAL "${SONQUILL_FFMPEG}" REALPATH)

# The program finds its converter as "ffmpeg" in its own folder: put a link to the
# installed one into each output folder that holds an executable of ours.
function(sonquill_link_ffmpeg dir)
  file(MAKE_DIRECTORY "${dir}")
  file(CREATE_LINK "${SONQUILL_FFMPEG_REAL}" "${dir}/ffmpeg" SYMBOLIC)
endfunction()
