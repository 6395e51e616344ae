# Compiler settings shared by every target of the project.

# Narrow literals hold the bytes the data files hold (code page 932). Clang
# cannot convert literals; the fuzz build (clang only) keeps them UTF-8, which
# only changes the bytes of message texts, never the parsing under test.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-fexec-charset=CP932" TARVIK_HAS_CP932_LITERALS)
if(TARVIK_HAS_CP932_LITERALS)
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=CP932)
elseif(NOT TARVIK_FUZZ)
  message(FATAL_ERROR "The compiler cannot compile literals as CP932 (-fexec-charset=CP932); use g++.")
else()
  add_compile_definitions(TARVIK_UTF8_LITERALS=1)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 at -O3 warns wrongly about overlapping copies in std::string's
# operator+ (its bug 105651); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(TARVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TARVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARVIK_FUZZ needs clang (configure with CXX=clang++).")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarvik_add_tests(NAME LIBS...): one GoogleTest program from the *_test.cpp
# files beside a folder's code.
function(tarvik_add_tests name)
  if(NOT TARVIK_BUILD_TESTS)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testdata)
  target_compile_definitions(${name} PRIVATE
    TARVIK_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# tarvik_add_fuzzer(NAME SOURCE LIBS...): a libFuzzer target, only in the fuzz build.
function(tarvik_add_fuzzer name source)
  if(NOT TARVIK_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
