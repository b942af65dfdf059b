# The artwork's bundle entries ("bundlepath=absolutesourcepath"): the PNGs the art step writes to
# ${CMAKE_BINARY_DIR}/art and the icons served as drawn. Include after the orvik_art target exists.
set(_orvik_art_src ${CMAKE_CURRENT_LIST_DIR})
set(_orvik_art_out ${CMAKE_BINARY_DIR}/art)
set(ORVIK_ART_BUNDLE_FILES
  "favicon.ico=${_orvik_art_out}/favicon.png"
  "logo.png=${_orvik_art_out}/logo.png"
  "products/mouse_075.png=${_orvik_art_out}/mouse_075.png"
  "products/mouse.png=${_orvik_art_out}/mouse.png"
  "dark_bg.png=${_orvik_art_out}/dark_bg.png"
  "kit/media/dark_bg.png=${_orvik_art_out}/dark_bg.png"
)
foreach(_icon arrow-left arrow_down arrow_down_fill arrow_up arrow_up_fill
        battery_5 battery_25 battery_50 battery_75 battery_100 battery_charge
        icon_error mode_usb mode_dongle)
  list(APPEND ORVIK_ART_BUNDLE_FILES "svgs/${_icon}.svg=${_orvik_art_src}/svgs/${_icon}.svg")
endforeach()
unset(_icon)
unset(_orvik_art_src)
unset(_orvik_art_out)
