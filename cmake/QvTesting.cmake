# qv_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# One test executable per subsystem folder; every GoogleTest case becomes a CTest test
# carrying the labels. Tests labelled "gui" run on the offscreen Qt platform.
find_package(GTest REQUIRED)
include(GoogleTest)

function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  qv_set_warnings(${name})
  # Readable Qt values in failure messages, alike in every source of the executable.
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/QtPrinters.h)
  set(env "QV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if("gui" IN_LIST ARG_LABELS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  # Discovery flattens list-valued PROPERTIES, so labels and environment are set by a script of our
  # own that CTest runs after the discovered tests are defined.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_LIST ${name}_TESTS)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\" ENVIRONMENT \"${env}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
