# Writes the tray's version of the application icon for one pixel size: the same drawing,
# wrapped in a filter that lays a thin edge in the darkest brand colour around its outline, so
# that the white body holds on light panels as on dark ones.
#   cmake -DSOURCE=<icon.svg> -DPIXELS=<size> -DOUTPUT=<tray.svg> -P tray_icon_svg.cmake
file(READ "${SOURCE}" drawing)
string(REGEX MATCH "<svg[^>]*>" opening "${drawing}")
string(REGEX MATCH "viewBox=\"[^\"]*\"" view_box "${opening}")
if(opening STREQUAL "" OR view_box STREQUAL "")
  message(FATAL_ERROR "${SOURCE}: no <svg> element with a viewBox")
endif()
string(REGEX REPLACE "viewBox=\"[-0-9.]+ [-0-9.]+ [0-9.]+ ([0-9.]+)\"" "\\1" view_height "${view_box}")
string(FIND "${drawing}" "${opening}" start)
string(LENGTH "${opening}" opening_length)
math(EXPR start "${start} + ${opening_length}")
string(FIND "${drawing}" "</svg>" end REVERSE)
math(EXPR body_length "${end} - ${start}")
string(SUBSTRING "${drawing}" ${start} ${body_length} body)

# One pixel of edge up to 32 px, growing with the image above that; in the drawing's units
# (the image is as tall as the view box, so one pixel is view_height / PIXELS units).
set(edge_thousandths 1000)
if(PIXELS GREATER 32)
  math(EXPR edge_thousandths "${PIXELS} * 1000 / 32")
endif()
math(EXPR radius_thousandths "${edge_thousandths} * ${view_height} / ${PIXELS}")
math(EXPR radius_whole "${radius_thousandths} / 1000")
math(EXPR radius_fraction "${radius_thousandths} % 1000")
string(LENGTH "${radius_fraction}" fraction_digits)
while(fraction_digits LESS 3)
  string(PREPEND radius_fraction "0")
  string(LENGTH "${radius_fraction}" fraction_digits)
endwhile()

string(REGEX REPLACE " width=\"[^\"]*\" height=\"[^\"]*\"" "" opening "${opening}")
string(REPLACE "<svg" "<svg width=\"${PIXELS}\" height=\"${PIXELS}\"" opening "${opening}")
file(WRITE "${OUTPUT}" "${opening}
  <defs>
    <filter id=\"tray-edge\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\" color-interpolation-filters=\"sRGB\">
      <feMorphology in=\"SourceAlpha\" operator=\"dilate\" radius=\"${radius_whole}.${radius_fraction}\" result=\"outline\"/>
      <feFlood flood-color=\"#050C0A\"/>
      <feComposite in2=\"outline\" operator=\"in\"/>
      <feMerge>
        <feMergeNode/>
        <feMergeNode in=\"SourceGraphic\"/>
      </feMerge>
    </filter>
  </defs>
  <g filter=\"url(#tray-edge)\">${body}</g>
</svg>
")
