# Building ROM images from C and assembly with the GNU AVR toolchain.
#
#   add_avr_program(NAME source.c other.S ...
#                   [MCU attiny4|attiny5|attiny9|attiny10|attiny20|attiny40]
#                   [OPTIONS flag ...] [LINK_OPTIONS flag ...]
#                   [LDS_STS warn|error|ignore])
#
# compiles and links the sources with avr-gcc into NAME.elf and converts it
# with quorvik-mkrom into NAME.mem, both in the current binary directory,
# under a target NAME built by default. The target's properties AVR_IMAGE,
# AVR_ELF and AVR_MCU give the two paths and the device. MCU is a device
# with the reduced core (default: the cache variable QUORVIK_AVR_MCU,
# attiny40); any other is refused when the project is configured, and the
# program is linked within that device's flash and RAM. The sources are
# always compiled with -mno-absdata (see below). LDS_STS says what the
# converter does about one-word LDS/STS words in the code (see
# quorvik-mkrom).
#
# The converter is the first of: the target quorvik::mkrom (imported by
# find_package(quorvik), or quorvik's own build, also through
# add_subdirectory), or the program QUORVIK_MKROM, by default
# quorvik-mkrom looked up on PATH. Including this file from a checkout of
# quorvik's sources therefore works with an installed converter.
#
# AVR_GCC is the compiler (found on PATH); QUORVIK_HAVE_AVR tells whether
# there is one. Without it add_avr_program stops the configuration with a
# message, except in quorvik's own test suite, which skips the programs it
# cannot build (but not under CI: a suite that silently lost its compiled
# programs would pass without having run them).
include_guard(GLOBAL)

find_program(AVR_GCC avr-gcc)
set(QUORVIK_AVR_MCU attiny40 CACHE STRING "Device avr-gcc compiles the programs for")

if(AVR_GCC)
  set(QUORVIK_HAVE_AVR TRUE)
else()
  set(QUORVIK_HAVE_AVR FALSE)
  if(PROJECT_NAME STREQUAL "quorvik" AND QUORVIK_TESTS)
    set_property(GLOBAL PROPERTY QUORVIK_AVR_OPTIONAL TRUE)
    set(_quorvik_in_ci FALSE)
    if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL ""
       AND NOT "$ENV{CI}" MATCHES "^(0|[Ff][Aa][Ll][Ss][Ee]|[Nn][Oo]|[Oo][Ff][Ff])$")
      set(_quorvik_in_ci TRUE)
    endif()
    if(_quorvik_in_ci)
      message(FATAL_ERROR "avr-gcc not found, and CI is set: the programs compiled from C and "
                          "assembly cannot be built. tools/setup.sh installs gcc-avr, binutils-avr "
                          "and avr-libc.")
    endif()
    message(WARNING "avr-gcc not found: the programs compiled from C and assembly are not built "
                    "and their tests are skipped. tools/setup.sh installs gcc-avr, binutils-avr "
                    "and avr-libc.")
  endif()
endif()

# The flash and RAM sizes of MCU, in bytes, from its avr-libc header, once
# per device (kept in the cache); a device avr-gcc does not know as one
# with the reduced core stops the configuration.
function(_quorvik_mcu_sizes caller mcu flash_var ram_var)
  string(MAKE_C_IDENTIFIER "${mcu}" key)
  set(cached QUORVIK_AVR_MCU_SIZES_${key})
  if(NOT DEFINED ${cached})
    set(sizes "")
    execute_process(COMMAND ${AVR_GCC} -mmcu=${mcu} -E -dM -x c /dev/null
                    RESULT_VARIABLE rc OUTPUT_VARIABLE macros ERROR_QUIET)
    if(rc EQUAL 0 AND macros MATCHES "#define __AVR_TINY__ 1")
      set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/quorvik_avr_io.c)
      file(WRITE ${probe} "#include <avr/io.h>\n")
      execute_process(COMMAND ${AVR_GCC} -mmcu=${mcu} -E -dM ${probe}
                      RESULT_VARIABLE rc OUTPUT_VARIABLE macros ERROR_VARIABLE err)
      if(NOT rc EQUAL 0 OR NOT macros MATCHES "#define FLASHEND \\((0x[0-9A-Fa-f]+)\\)")
        message(FATAL_ERROR "${caller}: no flash size for ${mcu} in avr-libc's <avr/io.h> "
                            "(is avr-libc installed?)\n${err}")
      endif()
      math(EXPR flash "${CMAKE_MATCH_1} + 1")
      if(NOT macros MATCHES "#define RAMSIZE \\(([0-9]+)\\)")
        message(FATAL_ERROR "${caller}: no RAM size for ${mcu} in avr-libc's <avr/io.h>")
      endif()
      set(sizes "${flash};${CMAKE_MATCH_1}")
    endif()
    set(${cached} "${sizes}" CACHE INTERNAL "flash and RAM bytes of ${mcu}, empty: no reduced core")
  endif()
  if("${${cached}}" STREQUAL "")
    message(FATAL_ERROR "${caller}: MCU ${mcu} is not a device with the reduced core that "
                        "${AVR_GCC} knows; quorvik runs attiny4, attiny5, attiny9, attiny10, "
                        "attiny20 and attiny40")
  endif()
  list(GET ${cached} 0 flash)
  list(GET ${cached} 1 ram)
  set(${flash_var} ${flash} PARENT_SCOPE)
  set(${ram_var} ${ram} PARENT_SCOPE)
endfunction()

function(add_avr_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MCU;LDS_STS" "OPTIONS;LINK_OPTIONS")
  if(NOT AVR_GCC)
    get_property(optional GLOBAL PROPERTY QUORVIK_AVR_OPTIONAL)
    if(optional)
      return()
    endif()
    message(FATAL_ERROR "add_avr_program(${name}): avr-gcc not found (set AVR_GCC, or install "
                        "gcc-avr, binutils-avr and avr-libc)")
  endif()
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "add_avr_program(${name}): no sources")
  endif()
  if(NOT arg_MCU)
    set(arg_MCU ${QUORVIK_AVR_MCU})
  endif()
  _quorvik_mcu_sizes("add_avr_program(${name})" ${arg_MCU} flash_bytes ram_bytes)
  if("${arg_LDS_STS}" STREQUAL "")  # not if(NOT ...): "ignore" is false to if()
    set(arg_LDS_STS warn)
  endif()
  if(NOT arg_LDS_STS MATCHES "^(warn|error|ignore)$")
    message(FATAL_ERROR "add_avr_program(${name}): LDS_STS must be warn, error or ignore")
  endif()

  if(TARGET quorvik::mkrom)
    set(mkrom $<TARGET_FILE:quorvik::mkrom>)
    get_target_property(mkrom_target quorvik::mkrom ALIASED_TARGET)
    if(NOT mkrom_target)  # imported: the installed program is the dependency
      set(mkrom_target ${mkrom})
    endif()
  else()
    find_program(QUORVIK_MKROM quorvik-mkrom)
    if(NOT QUORVIK_MKROM)
      message(FATAL_ERROR "add_avr_program(${name}): no quorvik-mkrom: use find_package(quorvik) "
                          "or add_subdirectory on quorvik's sources, put an installed "
                          "quorvik-mkrom on PATH, or set QUORVIK_MKROM to it")
    endif()
    set(mkrom ${QUORVIK_MKROM})
    set(mkrom_target ${QUORVIK_MKROM})
  endif()

  # For every reduced-core device but attiny40, avr-gcc turns -mabsdata on
  # by default, and then reaches each global with a one-word LDS or STS.
  # This core decodes those words' address with opcode bit 8 the other way
  # round from the GNU assembler, so the program would read and write the
  # wrong bytes. -mno-absdata makes globals go through pointer registers;
  # it comes after OPTIONS so that it always holds.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.avr)
  set(objects)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(base ${source} NAME)
    set(object ${dir}/${base}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${AVR_GCC} -mmcu=${arg_MCU} -Os -Wall -Wextra ${arg_OPTIONS} -mno-absdata
              -MD -MF ${object}.d -c ${path} -o ${object}
      DEPENDS ${path}
      DEPFILE ${object}.d
      COMMENT "avr-gcc ${base} (${name}, ${arg_MCU})"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  # The linker's script for these devices assumes attiny40's 4 KiB of
  # flash and 256 bytes of RAM; the device's own sizes make a program that
  # would not fit it fail to link.
  set(region_sizes -Wl,--defsym=__TEXT_REGION_LENGTH__=${flash_bytes}
                   -Wl,--defsym=__DATA_REGION_LENGTH__=${ram_bytes})

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(mem ${CMAKE_CURRENT_BINARY_DIR}/${name}.mem)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${AVR_GCC} -mmcu=${arg_MCU} ${arg_OPTIONS} ${objects} ${region_sizes}
            ${arg_LINK_OPTIONS} -o ${elf}
    DEPENDS ${objects}
    COMMENT "avr-gcc -o ${name}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${mem}
    COMMAND ${mkrom} --lds-sts=${arg_LDS_STS} -o ${mem} ${elf}
    DEPENDS ${elf} ${mkrom_target}
    COMMENT "quorvik-mkrom ${name}.elf -> ${name}.mem"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${mem})
  set_target_properties(${name} PROPERTIES AVR_IMAGE ${mem} AVR_ELF ${elf} AVR_MCU ${arg_MCU})
endfunction()
