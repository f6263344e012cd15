# The converter, the tool runner, the HTML image fix-up and its image layer. The image
# layer is the only user of Qt here (QtGui's QImage, no application object).
find_package(Qt6 REQUIRED COMPONENTS Gui)

add_library(pipeline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MobiEpubEng.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolOutputTail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlFixup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageLayer.cpp)
target_link_libraries(pipeline
  PUBLIC engine workspace pathutil platform settings
  PRIVATE Qt6::Gui tomewright_warnings)
