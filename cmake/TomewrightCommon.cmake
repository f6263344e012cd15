# SPDX-License-Identifier: GPL-3.0-or-later
# What every target of ours links: the include root (headers are named from the top of the
# tree, "platform/Process.h"), C++20 and the warnings. No folder gets include folders any
# other way; a library names the libraries it uses in its own target_link_libraries.
# The fuzz project includes this file too.
get_filename_component(TOMEWRIGHT_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_library(tomewright_common INTERFACE)
target_include_directories(tomewright_common INTERFACE ${TOMEWRIGHT_SOURCE_ROOT})
target_compile_features(tomewright_common INTERFACE cxx_std_20)
target_compile_options(tomewright_common INTERFACE -Wall -Wextra)
# GCC 12 warns of overlapping copies in std::string's operator+ wherever an optimised build
# inlines `"text" + string` (its -Wrestrict false positive on libstdc++'s own code, gone in
# GCC 13): a warning about the library, not about our code, so it is off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tomewright_common INTERFACE -Wno-restrict)
endif()
# The name the folders' CMake files used before the target carried more than the warnings.
add_library(tomewright_warnings ALIAS tomewright_common)
