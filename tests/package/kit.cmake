# The lockstep kit and the Python module as a team takes them from the
# suite's install (package.install), with nothing of the build tree: an
# outside testbench through find_package and quorvik_add_lockstep, run to
# PASS and to a mismatch, and the module imported by Debian's python3.
# Included after cosim/ and python/, which say whether those were built.
set(kit_dir ${PROJECT_SOURCE_DIR}/tests/package)
# A sanitizer build installs libraries that only a sanitized program can
# link, and a module Debian's python3 cannot load without the sanitizer's
# runtime preloaded: the normal build's suite tests the kit as a team gets it.
if(QUORVIK_SANITIZE_ANY)
  message(STATUS "sanitizer build: package.lockstep.*, package.python.* and package.testbench.* are left "
                 "out (the normal build runs them)")
  return()
endif()
if(TARGET quorvik_dpi)
  add_test(NAME package.lockstep.find_package
    COMMAND sh ${kit_dir}/lockstep.sh ${QUORVIK_TEST_PREFIX} ${PROJECT_BINARY_DIR}/tests/package/lockstep
            ${CMAKE_GENERATOR} ${PROJECT_SOURCE_DIR}/examples/sort/sort.mem)
  set_tests_properties(package.lockstep.find_package PROPERTIES FIXTURES_REQUIRED quorvik_prefix PROCESSORS 2)
endif()
if(TARGET quorvik_python)
  add_test(NAME package.python.import COMMAND sh ${kit_dir}/python.sh ${QUORVIK_TEST_PREFIX})
  set_tests_properties(package.python.import PROPERTIES FIXTURES_REQUIRED quorvik_prefix)
endif()
# docs/testbench.md's commands, as they stand.
if(TARGET quorvik_dpi AND TARGET qv_lockstep)
  add_test(NAME package.testbench.docs
    COMMAND sh ${kit_dir}/testbench_doc.sh ${QUORVIK_TEST_PREFIX} ${PROJECT_SOURCE_DIR}/docs/testbench.md
            ${PROJECT_SOURCE_DIR}/examples/sort/sort.mem $<TARGET_FILE:qv_lockstep>
            ${PROJECT_SOURCE_DIR}/tools/tracecmp/example/adder.mem)
  set_tests_properties(package.testbench.docs PROPERTIES FIXTURES_REQUIRED quorvik_prefix PROCESSORS 2)
endif()
