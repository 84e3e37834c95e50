# Sets SUBSYSTEMS to the folders named in subsystems.txt, bottom up.
set(SUBSYSTEMS)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../subsystems.txt subsystem_lines REGEX "^[a-z_]+ ")
foreach(line ${subsystem_lines})
  string(REGEX MATCH "^[a-z_]+" dir "${line}")
  list(APPEND SUBSYSTEMS ${dir})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../subsystems.txt)
