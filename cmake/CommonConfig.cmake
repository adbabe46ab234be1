# Compile policy shared by every target of the project.
add_library(vtl_compile_options INTERFACE)
target_compile_features(vtl_compile_options INTERFACE cxx_std_17)
target_compile_options(vtl_compile_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(vtl_compile_options INTERFACE
  QT_NO_FOREACH
  QT_DEPRECATED_WARNINGS
  VTL_VERSION="5.0.0.1")
