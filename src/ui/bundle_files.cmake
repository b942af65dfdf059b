# The interface files the host packs into its bundle: "bundlepath=absolutesourcepath".
# Images and icons come from resources/art (art_bundle_files.cmake); kit/qwebchannel.js from Qt.
set(_orvik_ui ${CMAKE_CURRENT_LIST_DIR})
set(ORVIK_BUNDLE_FILES
  "index.html=${_orvik_ui}/home/index.html"
  "404.html=${_orvik_ui}/404.html"
  "home/home.js=${_orvik_ui}/home/home.js"
  "home/background.js=${_orvik_ui}/home/background.js"
  "kit/style.css=${_orvik_ui}/kit/style.css"
  "kit/bridge.js=${_orvik_ui}/kit/bridge.js"
  "kit/button.js=${_orvik_ui}/kit/button.js"
  "kit/menu.js=${_orvik_ui}/kit/menu.js"
  "kit/spinner.js=${_orvik_ui}/kit/spinner.js"
  "kit/notices.js=${_orvik_ui}/kit/notices.js"
  "kit/language.js=${_orvik_ui}/kit/language.js"
)
unset(_orvik_ui)
