# The tests' registration. Every test file gets a label from its path (from
# the source root) by the first rule below that matches it, so a new file is
# labelled by its name alone:
#   unit    a folder's *_test.cpp and the harness's own tests: fake clock and
#           line, a second or less each
#   e2e     tests/*_e2e_test.cpp: the real program in a scratch LORD directory
#   matrix  the fault matrices: every file change, every system call or many
#           cut visits, each case a test or a shard of its own
#   nfs     tests/*nfs*_test.cpp: the lab of an NFS server and its clients;
#           slow, and skipped where the lab cannot start
# `ctest -L <label>` runs one kind, `ctest -LE <label>` all the others.
set(YULDEN_TEST_LABEL_RULES
  nfs    "^tests/[^/]*nfs[^/]*_test\\.cpp$"
  matrix "^tests/([^/]*_matrix|exactly_once|fault|soak|power_cut|two_nodes|payout_(power_cut|recovery|recovery_kill|living_runs))_e2e_test\\.cpp$"
  e2e    "^tests/[^/]*_e2e_test\\.cpp$"
  unit   "_test\\.cpp$")

# The cores the tests run on (scripts/test passes its JOBS) and the test
# slots ctest is to be given on them, four a core and 24 at the least, which
# scripts/test reads from the build folder's test_slots for its `ctest -j`. Most of the suite's time is sleep (a run of the real program
# waits through its scenes' pauses, a power cut's disk through its syncs):
# measured on two cores, eight runs at once kept them 10-15 % busy, so a small
# machine is given more runs at once than four a core.
include(ProcessorCount)
ProcessorCount(cores)
set(YULDEN_TEST_CORES ${cores} CACHE STRING "The cores the tests run on (scripts/test sets its JOBS)")
math(EXPR slots "${YULDEN_TEST_CORES} * 4")
if(slots LESS 24)
  set(slots 24)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/test_slots "${slots}\n")
math(EXPR core_slots "${slots} / ${YULDEN_TEST_CORES}")
if(core_slots LESS 1)
  set(core_slots 1)
endif()

# What each label's tests take, for ctest's scheduling. A unit test keeps a
# core busy while it runs (a core's slots); a run of the real program sleeps
# through its scenes' pauses and takes one slot, and so does a matrix's case
# or shard (measured on two cores: a power cut's case takes a tenth of a
# core, a shard of sixty cut visits a sixth); the NFS lab's servers, a core.
# The longest kinds start first (COST), so that no long test is left to run
# alone at the end: a fresh clone has no ctest timings of its own yet.
# Under the sanitizers a run costs two to three times the CPU: it takes two
# slots there, and a matrix's case or shard (many runs at once, traced) half
# a core's, so that the cores are not overrun and no run starts late in the
# second its draws are seeded by (sixteen sanitized exactly-once shards at
# once on two cores did that).
set(run_slots 1)
set(matrix_slots 1)
if(YULDEN_SANITIZE)
  set(run_slots 2)
  math(EXPR matrix_slots "(${core_slots} + 1) / 2")
  if(matrix_slots LESS 2)
    set(matrix_slots 2)
  endif()
endif()
set(YULDEN_TEST_PROPERTIES_unit   PROCESSORS ${core_slots} TIMEOUT 120 COST 1)
set(YULDEN_TEST_PROPERTIES_e2e    PROCESSORS ${run_slots} TIMEOUT 600 COST 10)
set(YULDEN_TEST_PROPERTIES_matrix PROCESSORS ${matrix_slots} TIMEOUT 600 COST 30)
set(YULDEN_TEST_PROPERTIES_nfs    PROCESSORS ${core_slots} TIMEOUT 900 COST 40)

# A matrix that deals its cases out to shards (each shard's runs at once)
# makes two shards a core the tests have, eight at the least and thirty-two
# at the most. A shard of the exactly-once matrix then holds sixty cut visits
# or fewer, less than a quarter of a core, so that two cores run eight shards
# at once (about one and a half cores) without their runs crowding out the
# other tests; and fifteen cores get enough shards to fill their sixty slots.
math(EXPR YULDEN_TEST_SHARDS "${YULDEN_TEST_CORES} * 2")
if(YULDEN_TEST_SHARDS LESS 8)
  set(YULDEN_TEST_SHARDS 8)
elseif(YULDEN_TEST_SHARDS GREATER 32)
  set(YULDEN_TEST_SHARDS 32)
endif()

# Sets `out` to the label of the test file `path` (from the source root).
function(yulden_test_label path out)
  set(rules ${YULDEN_TEST_LABEL_RULES})
  while(rules)
    list(POP_FRONT rules label pattern)
    if(path MATCHES "${pattern}")
      set(${out} ${label} PARENT_SCOPE)
      return()
    endif()
  endwhile()
  message(FATAL_ERROR "No test label for ${path}")
endfunction()

# One test program of the given sources, each of its tests registered with
# ctest under its label's properties.
function(yulden_add_test_program name label)
  add_executable(${name} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/support/midday_clock.cpp)
  target_link_libraries(${name} PRIVATE yulden_test_checks GTest::gtest_main)
  if(label STREQUAL "matrix")
    target_compile_definitions(${name} PRIVATE YULDEN_TEST_SHARDS=${YULDEN_TEST_SHARDS})
  endif()
  add_dependencies(${name} yulden)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS ${label} ${YULDEN_TEST_PROPERTIES_${label}})
endfunction()

# The test programs of the folders named: one a folder and label, named
# <folder>_tests for a subsystem's unit tests and <label>_tests in tests/.
# A subsystem's test program links the folder's library (and, through the
# test support, the layers under the event); those of tests/ run the
# program and link the test support alone.
function(yulden_add_tests)
  foreach(dir ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
    set(labels)
    foreach(src ${sources})
      file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${src})
      yulden_test_label(${path} label)
      list(APPEND labels ${label})
      list(APPEND sources_${label} ${src})
    endforeach()
    list(REMOVE_DUPLICATES labels)
    foreach(label ${labels})
      if(label STREQUAL "unit" AND NOT dir STREQUAL "tests")
        set(name ${dir}_tests)
      else()
        set(name ${label}_tests)
      endif()
      yulden_add_test_program(${name} ${label} ${sources_${label}})
      if(TARGET yulden_${dir})
        target_link_libraries(${name} PRIVATE yulden_${dir})
      endif()
      unset(sources_${label})
    endforeach()
  endforeach()
endfunction()
