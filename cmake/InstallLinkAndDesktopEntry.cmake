# Run by cmake --install after the program is in place (see Install.cmake): the link to the
# system's ffmpeg beside the program, and the desktop entry naming the installed program.

if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "The install prefix must be an absolute path: ${CMAKE_INSTALL_PREFIX}")
endif()
if(CMAKE_INSTALL_PREFIX MATCHES "\n")
  message(FATAL_ERROR "The install prefix must not hold a line break")
endif()
set(program_dir "${CMAKE_INSTALL_PREFIX}/${SONQUILL_INSTALL_DIR}")

# The link points at the system's program by its absolute path, so it works wherever the
# installed folder is.
set(link "$ENV{DESTDIR}${program_dir}/ffmpeg")
message(STATUS "Installing: ${link} -> ${SONQUILL_FFMPEG_REAL}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${program_dir}")
file(CREATE_LINK "${SONQUILL_FFMPEG_REAL}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

# Exec as the desktop-entry format reads it: "%" doubled; a path with a space or another
# reserved character in double quotes, with '"', '`', '$' and '\' escaped there, and every
# '\' doubled once more because the value itself is an escaped string.
set(exec "${program_dir}/sonquill")
string(REPLACE "%" "%%" exec "${exec}")
string(REGEX MATCH "[ \t\"'\\\\><~|&;$*?#()`]" reserved "${exec}")
if(NOT reserved STREQUAL "")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
set(SONQUILL_EXEC "${exec}")
configure_file("${SONQUILL_DESKTOP_TEMPLATE}" "${SONQUILL_DESKTOP_STAGING}/sonquill.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${SONQUILL_DESKTOP_STAGING}/sonquill.desktop")
