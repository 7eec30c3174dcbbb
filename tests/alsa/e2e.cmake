# End-to-end tests of wavrec on real ALSA: the test PCMs and a private PipeWire server.
# One CTest test per group so they run in parallel; a group that cannot run here
# (PipeWire not startable) reports itself skipped.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(group Fixtures FilePlugin PacedPlugin PipeWire)
  add_test(NAME alsa_e2e.${group}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/test_alsa_e2e.py -v ${group})
  set_tests_properties(alsa_e2e.${group} PROPERTIES
    ENVIRONMENT "WAVREC=$<TARGET_FILE:wavrec>;ALSA_TEST_CONF=$<TARGET_FILE:alsa_test_conf>;FIXTURES=${PROJECT_SOURCE_DIR}/tests/support/alsa"
    SKIP_RETURN_CODE 77
    TIMEOUT 180)
endforeach()
