# Run by ctest (through the TEST_INCLUDE_FILES of the build folder) once the end-to-end tests are
# listed: sets the environment of the plain ones (QZ_E2E_TESTS) and of those the allocation-failure
# sweep runs (QZ_OOM_TESTS), a list of variables that gtest_discover_tests would cut to its first.
#
# Input variables: QZ_E2E_ENVIRONMENT and QZ_OOM_ENVIRONMENT ("NAME=value;...").
if(QZ_E2E_TESTS)
  set_tests_properties(${QZ_E2E_TESTS} PROPERTIES ENVIRONMENT "${QZ_E2E_ENVIRONMENT}")
endif()
if(QZ_OOM_TESTS)
  set_tests_properties(${QZ_OOM_TESTS} PROPERTIES ENVIRONMENT "${QZ_OOM_ENVIRONMENT}")
endif()
