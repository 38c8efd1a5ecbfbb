# quorvik_add_lockstep: a Verilator testbench of your own against the
# installed lockstep kit (find_package(quorvik) includes this file).
#
#   quorvik_add_lockstep(TARGET TOP top_module SOURCES your.sv ...
#                        [MAIN harness.cpp ...] [EXAMPLE_CORE] [SHARED]
#                        [VERILATOR_ARGS arg ...])
#
# Verilates TOP from SOURCES with the checker's package and module first,
# and links the result with the DPI-C shim and quorvik's library into the
# executable TARGET. Without MAIN, the top level is a SystemVerilog one
# that clocks itself (built with --timing) and quorvik's own main runs it:
# a mismatch's $fatal ends it with status 1 rather than an abort. With
# MAIN, your C++ drives the model and its clock. EXAMPLE_CORE adds the
# example core qv_core (share/quorvik/examples/rtl/); SHARED links the
# shared libraries instead of the static ones.
include_guard(GLOBAL)

function(quorvik_add_lockstep target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXAMPLE_CORE;SHARED" "TOP" "SOURCES;MAIN;VERILATOR_ARGS")
  if(NOT arg_TOP OR NOT arg_SOURCES)
    message(FATAL_ERROR "quorvik_add_lockstep(${target}): TOP and SOURCES are required")
  endif()
  if(NOT TARGET quorvik::dpi_static)
    message(FATAL_ERROR "quorvik_add_lockstep(${target}): this quorvik was installed without "
                        "its lockstep kit (Verilator was not found when it was built)")
  endif()
  if(NOT COMMAND verilate)
    find_package(verilator REQUIRED HINTS $ENV{VERILATOR_ROOT} /usr/share/verilator)
  endif()
  set(sources ${QUORVIK_LOCKSTEP_SOURCES})
  set(args ${arg_VERILATOR_ARGS})
  if(arg_EXAMPLE_CORE)
    # with its state read function, for the checker's end-of-run compare
    list(APPEND sources ${QUORVIK_EXAMPLE_CORE_SOURCES})
    list(APPEND args +define+QV_STATE_READ)
  endif()
  list(APPEND sources ${arg_SOURCES})
  if(arg_MAIN)
    add_executable(${target} ${arg_MAIN})
  else()
    add_executable(${target} ${QUORVIK_LOCKSTEP_MAIN})
    target_compile_definitions(${target} PRIVATE QV_TOP=V${arg_TOP} "QV_TOP_HEADER=\"V${arg_TOP}.h\"")
    list(APPEND args --timing)
  endif()
  verilate(${target} SOURCES ${sources} TOP_MODULE ${arg_TOP} PREFIX V${arg_TOP} VERILATOR_ARGS ${args})
  if(arg_SHARED)
    target_link_libraries(${target} PRIVATE quorvik::dpi)
  else()
    target_link_libraries(${target} PRIVATE quorvik::dpi_static)
  endif()
endfunction()
