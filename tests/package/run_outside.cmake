# Configures, builds and tests the project in outside/ the way its
# QUORVIK_VIA says, in a fresh WORK directory:
#   cmake -DVIA=package|subdirectory|include -DWORK=dir -DMCUS=attiny4,attiny10
#         -DPREFIX=dir -DQUORVIK_SOURCE=dir -DGENERATOR=... [-DMAKE_PROGRAM=...]
#         [-DCXX_COMPILER=...] [-DEXPECT_ERROR=regex] [-DTOO_BIG=ON] -P run_outside.cmake
# package and include use the quorvik installed in PREFIX. The
# outside project must come out with exactly one test per device: quorvik's
# own tests stay out of a project that pulls it in. With EXPECT_ERROR the
# configuration or the build must fail instead, with a message that
# matches it.
cmake_minimum_required(VERSION 3.20)

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${PREFIX})
set(build ${WORK}/build)
set(configure -S ${CMAKE_CURRENT_LIST_DIR}/outside -B ${build} -G ${GENERATOR}
    -DQUORVIK_VIA=${VIA} -DQUORVIK_SOURCE=${QUORVIK_SOURCE} "-DMCUS=${MCUS}" -DTOO_BIG=${TOO_BIG})
if(MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

if(VIA STREQUAL "package")
  list(APPEND configure -DCMAKE_PREFIX_PATH=${prefix})
elseif(VIA STREQUAL "include")
  set(ENV{PATH} "${prefix}/bin:$ENV{PATH}")
elseif(VIA STREQUAL "subdirectory")
  # The suite's own compiler. The outside project sets no build type, and
  # quorvik keeps to it: an unoptimised build, quick to make.
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()

if(DEFINED EXPECT_ERROR)
  execute_process(COMMAND ${CMAKE_COMMAND} ${configure} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -j 2 RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")  # CMake wraps its messages
  if(rc EQUAL 0 OR NOT flat MATCHES "${EXPECT_ERROR}")
    message(FATAL_ERROR "configuring or building should have failed with "
                        "\"${EXPECT_ERROR}\":\n${out}")
  endif()
  file(REMOVE_RECURSE ${WORK})
  return()
endif()
step("configuring the outside project" ${CMAKE_COMMAND} ${configure})
step("building the outside project" ${CMAKE_COMMAND} --build ${build} -j 2)
step("listing its tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N)
string(REPLACE "," ";" devices "${MCUS}")
list(LENGTH devices devices)
if(NOT step_output MATCHES "Total Tests: ${devices}\n")
  message(FATAL_ERROR "expected ${devices} tests in the outside project:\n${step_output}")
endif()
step("running its tests" ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)
message("${step_output}")
file(REMOVE_RECURSE ${WORK})
