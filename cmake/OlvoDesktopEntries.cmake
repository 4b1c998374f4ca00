# Run by `cmake --install`: writes the desktop entries of the program folder
# with the folder they were installed to (known only at install time, since
# --prefix may change it). Expects OLVO_DESKTOP_TEMPLATES.

# A path as one quoted argument of an Exec key: \ " ` $ escaped inside the
# quotes, \ doubled once more for the string, % written %%.
function(olvo_exec_argument path out)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

# A path as a plain string value: only \ needs escaping.
function(olvo_string_value path out)
  string(REPLACE "\\" "\\\\" value "${path}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(folder "${CMAKE_INSTALL_PREFIX}")
olvo_exec_argument("${folder}/olvo" OLVO_EXEC)
olvo_exec_argument("${folder}/stampwell" STAMPWELL_EXEC)
olvo_string_value("${folder}" OLVO_PATH)

foreach(entry olvo stampwell olvo-autostart)
  set(target "$ENV{DESTDIR}${folder}/desktop/${entry}.desktop")
  message(STATUS "Installing: ${target}")
  configure_file("${OLVO_DESKTOP_TEMPLATES}/${entry}.desktop.in" "${target}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
endforeach()
