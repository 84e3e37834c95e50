# One static library a folder of subsystems.txt, yulden_<folder>: the
# folder's sources but its tests (*_test.cpp), its test doubles (fake_*.cpp,
# collected in FAKE_SOURCES for the test support) and main.cpp. It links the
# folders its line names, each of a lower layer: PUBLIC those whose headers
# its own headers include, PRIVATE the others. YULDEN_LAYER_LIBRARIES lists
# the libraries bottom up.
#
# A call that points up or sideways fails to link: each library has a check
# program, yulden_<folder>_links, built with the product, that links every
# object of the library (--whole-archive) with only the libraries it links,
# and a program's link leaves no symbol unresolved. (In the product itself
# a static library's object is taken only when something calls it, so an
# upward call could link there by luck of the order.)
#
# Every library is built with -Wconversion and -Wsign-conversion (as is
# main.cpp, CMakeLists.txt), so that the product's sources stay clean of
# them; the tests, benchmarks and tools are not (docs/testing.md).
set(FAKE_SOURCES)
set(YULDEN_LAYER_LIBRARIES)
foreach(dir ${SUBSYSTEMS})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  set(sources)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME)
    if(name MATCHES "_test\\.cpp$" OR name STREQUAL "main.cpp")
      continue()
    elseif(name MATCHES "^fake_")
      list(APPEND FAKE_SOURCES ${src})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  add_library(yulden_${dir} STATIC ${sources})
  target_include_directories(yulden_${dir} PUBLIC ${CMAKE_SOURCE_DIR})
  list(APPEND YULDEN_LAYER_LIBRARIES yulden_${dir})
  target_compile_options(yulden_${dir} PRIVATE -Wconversion -Wsign-conversion)

  # The folders that the folder's own headers include.
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  set(in_headers)
  foreach(header ${headers})
    file(STRINGS ${header} includes REGEX "^#include \"[a-z_]+/")
    foreach(include ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" to "${include}")
      list(APPEND in_headers ${to})
    endforeach()
  endforeach()
  foreach(used ${SUBSYSTEM_USES_${dir}})
    if(NOT DEFINED SUBSYSTEM_LAYER_${used})
      message(FATAL_ERROR "subsystems.txt: ${dir} uses ${used}, which is no folder above it in the list")
    endif()
    if(NOT SUBSYSTEM_LAYER_${used} LESS SUBSYSTEM_LAYER_${dir})
      message(FATAL_ERROR "subsystems.txt: ${dir} (layer ${SUBSYSTEM_LAYER_${dir}}) may not use ${used} (layer ${SUBSYSTEM_LAYER_${used}})")
    endif()
    if(used IN_LIST in_headers)
      target_link_libraries(yulden_${dir} PUBLIC yulden_${used})
    else()
      target_link_libraries(yulden_${dir} PRIVATE yulden_${used})
    endif()
  endforeach()

  add_executable(yulden_${dir}_links ${CMAKE_SOURCE_DIR}/cmake/links_main.cpp)
  target_link_libraries(yulden_${dir}_links PRIVATE
    -Wl,--whole-archive yulden_${dir} -Wl,--no-whole-archive)
endforeach()
