# The icon set: Material Symbols (npm @material-symbols/svg-400, pinned in the
# js/ lockfile, Apache-2.0). Only the symbols named in
# resources/icons/symbols.txt are copied, with the package's licence, into the
# Qt resource ":/icons" (":/icons/outlined/<name>.svg", ":/icons/LICENSE").
include(${PROJECT_SOURCE_DIR}/cmake/JsPackages.cmake)

set(_symbols_list ${PROJECT_SOURCE_DIR}/resources/icons/symbols.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_symbols_list})
file(STRINGS ${_symbols_list} _symbols REGEX "^(outlined|rounded)/[a-z0-9_]+(-fill)?$")

set(_package ${ORVANE_JS_PACKAGES_DIR}/node_modules/@material-symbols/svg-400)
set(_icons_bin ${PROJECT_BINARY_DIR}/icons)
set(_outputs ${_icons_bin}/LICENSE)
set(_copies COMMAND ${CMAKE_COMMAND} -E copy ${_package}/LICENSE ${_icons_bin}/LICENSE)
foreach(_style outlined rounded)
  set(_inputs)
  foreach(_symbol ${_symbols})
    if(_symbol MATCHES "^${_style}/")
      list(APPEND _inputs ${_package}/${_symbol}.svg)
      list(APPEND _outputs ${_icons_bin}/${_symbol}.svg)
    endif()
  endforeach()
  if(_inputs)
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E make_directory ${_icons_bin}/${_style}
         COMMAND ${CMAKE_COMMAND} -E copy ${_inputs} ${_icons_bin}/${_style})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${_outputs}
  ${_copies}
  COMMAND ${CMAKE_COMMAND} -E touch ${_outputs}
  DEPENDS ${ORVANE_JS_PACKAGES_STAMP} orvane_js_packages ${_symbols_list}
  COMMENT "Copying the icons the program uses"
  VERBATIM)

qt_add_resources(orvane_ui orvane_icons
  PREFIX /icons
  BASE ${_icons_bin}
  FILES ${_outputs})
