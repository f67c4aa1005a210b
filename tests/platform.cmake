# The platform layer: the launcher badge, the file manager reveal, the installation.
sonquill_test(tst_platform LIBS app testkit_bus)
sonquill_test(tst_platformnobus LIBS app)

# Installs the built tree into temporary prefixes with cmake --install.
sonquill_test(tst_install)
add_dependencies(tst_install sonquill)
target_compile_definitions(tst_install PRIVATE
  SONQUILL_CMAKE_COMMAND="${CMAKE_COMMAND}" SONQUILL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  SONQUILL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SONQUILL_SYSTEM_FFMPEG="${SONQUILL_FFMPEG_REAL}")
