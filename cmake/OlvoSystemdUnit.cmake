# Run by `cmake --install`: writes the systemd unit of olvod with the folder
# it was installed to (known only at install time). Expects OLVOD_UNIT_TEMPLATE.

# A path as one argument of ExecStart: in double quotes, \ and " escaped,
# % and $ doubled so that systemd expands neither.
function(olvo_unit_argument path out)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "$" "$$" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

set(folder "${CMAKE_INSTALL_PREFIX}")
# systemd refuses to start a program whose path holds a quote or a backslash.
if(folder MATCHES "[\"'\\]")
  message(WARNING "systemd cannot start olvod from ${folder} (a quote or a backslash in the path): "
                  "install into another folder to run it as a service")
endif()
olvo_unit_argument("${folder}/olvod" OLVOD_EXEC)
olvo_unit_argument("${folder}/olvod.conf" OLVOD_CONFIG)
set(target "$ENV{DESTDIR}${folder}/systemd/olvod.service")
message(STATUS "Installing: ${target}")
configure_file("${OLVOD_UNIT_TEMPLATE}" "${target}" @ONLY)
