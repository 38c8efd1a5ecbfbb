# Building ROM images from C and assembly with the GNU AVR toolchain.
#
#   add_avr_program(NAME source.c other.S ...
#                   [MCU attiny40] [OPTIONS flag ...] [LINK_OPTIONS flag ...]
#                   [LDS_STS warn|error|ignore])
#
# compiles and links the sources with avr-gcc into NAME.elf and converts it
# with quorvik-mkrom into NAME.mem, both in the current binary directory,
# under a target NAME built by default. The target's properties AVR_IMAGE
# and AVR_ELF give the two paths. LDS_STS says what the converter does
# about one-word LDS/STS words in the code (see quorvik-mkrom).
#
# QUORVIK_HAVE_AVR tells whether avr-gcc was found. Without it the function
# does nothing, except under CI, where a missing toolchain fails the
# configuration: a test suite that silently lost its compiled programs
# would pass without having run them.
include_guard(GLOBAL)

find_program(AVR_GCC avr-gcc)
set(QUORVIK_AVR_MCU attiny40 CACHE STRING "Device avr-gcc compiles the programs for")

set(_quorvik_in_ci FALSE)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" MATCHES "^(0|[Ff][Aa][Ll][Ss][Ee]|[Nn][Oo]|[Oo][Ff][Ff])$")
  set(_quorvik_in_ci TRUE)
endif()

if(AVR_GCC)
  set(QUORVIK_HAVE_AVR TRUE)
else()
  set(QUORVIK_HAVE_AVR FALSE)
  if(_quorvik_in_ci)
    message(FATAL_ERROR "avr-gcc not found, and CI is set: the programs compiled from C and "
                        "assembly cannot be built. tools/setup.sh installs gcc-avr, binutils-avr "
                        "and avr-libc.")
  endif()
  message(WARNING "avr-gcc not found: the programs compiled from C and assembly are not built "
                  "and their tests are skipped. tools/setup.sh installs gcc-avr, binutils-avr "
                  "and avr-libc.")
endif()

function(add_avr_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MCU;LDS_STS" "OPTIONS;LINK_OPTIONS")
  if(NOT QUORVIK_HAVE_AVR)
    return()
  endif()
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "add_avr_program(${name}): no sources")
  endif()
  if(NOT arg_MCU)
    set(arg_MCU ${QUORVIK_AVR_MCU})
  endif()
  if("${arg_LDS_STS}" STREQUAL "")  # not if(NOT ...): "ignore" is false to if()
    set(arg_LDS_STS warn)
  endif()
  if(NOT arg_LDS_STS MATCHES "^(warn|error|ignore)$")
    message(FATAL_ERROR "add_avr_program(${name}): LDS_STS must be warn, error or ignore")
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.avr)
  set(objects)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(base ${source} NAME)
    set(object ${dir}/${base}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${AVR_GCC} -mmcu=${arg_MCU} -Os -Wall -Wextra ${arg_OPTIONS}
              -MD -MF ${object}.d -c ${path} -o ${object}
      DEPENDS ${path}
      DEPFILE ${object}.d
      COMMENT "avr-gcc ${base} (${name})"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(mem ${CMAKE_CURRENT_BINARY_DIR}/${name}.mem)
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${AVR_GCC} -mmcu=${arg_MCU} ${arg_OPTIONS} ${objects} ${arg_LINK_OPTIONS} -o ${elf}
    DEPENDS ${objects}
    COMMENT "avr-gcc -o ${name}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${mem}
    COMMAND quorvik-mkrom --lds-sts=${arg_LDS_STS} -o ${mem} ${elf}
    DEPENDS ${elf} quorvik-mkrom
    COMMENT "quorvik-mkrom ${name}.elf -> ${name}.mem"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${mem})
  set_target_properties(${name} PROPERTIES AVR_IMAGE ${mem} AVR_ELF ${elf})
endfunction()
