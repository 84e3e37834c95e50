# Sets SUBSYSTEMS to the folders named in subsystems.txt, bottom up, and for
# each folder SUBSYSTEM_LAYER_<folder> to its layer and SUBSYSTEM_USES_<folder>
# to the folders it uses.
set(SUBSYSTEMS)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../subsystems.txt subsystem_lines REGEX "^[a-z_]+ ")
foreach(line ${subsystem_lines})
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(GET words 0 dir)
  list(GET words 1 layer)
  list(REMOVE_AT words 0 1)
  list(APPEND SUBSYSTEMS ${dir})
  set(SUBSYSTEM_LAYER_${dir} ${layer})
  set(SUBSYSTEM_USES_${dir} ${words})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../subsystems.txt)
