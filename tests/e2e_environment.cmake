# Run by ctest (through the TEST_INCLUDE_FILES of the build folder) once the end-to-end tests are
# listed: sets the environment of the plain ones (QZ_E2E_TESTS) and of those the allocation-failure
# sweep runs (QZ_OOM_TESTS), a list of variables that gtest_discover_tests would cut to its first.
# A plain test whose swept twin oom.NAME runs too gets the label "twin": the twin sweeps the same
# invocations and then runs each plainly with the player itself, checking what the plain test
# checks, so `make test` leaves the plain one out.
#
# Each swept test names its own record of the processor time its slices take (QZ_OOM_BUDGET, a
# file in QZ_OOM_BUDGETS), so that the bound of the slice holds for the test however many times
# it starts the player.
#
# Input variables: QZ_E2E_ENVIRONMENT and QZ_OOM_ENVIRONMENT ("NAME=value;..."), QZ_OOM_BUDGETS.
if(QZ_E2E_TESTS)
  set_tests_properties(${QZ_E2E_TESTS} PROPERTIES ENVIRONMENT "${QZ_E2E_ENVIRONMENT}")
endif()
if(QZ_OOM_TESTS)
  set(twins "")
  foreach(test IN LISTS QZ_OOM_TESTS)
    string(MAKE_C_IDENTIFIER "${test}" budget)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${QZ_OOM_ENVIRONMENT};QZ_OOM_BUDGET=${QZ_OOM_BUDGETS}/${budget}")
    string(REGEX REPLACE "^oom\\." "" plain "${test}")
    list(APPEND twins "${plain}")
  endforeach()
  set_tests_properties(${twins} PROPERTIES LABELS twin)
endif()
