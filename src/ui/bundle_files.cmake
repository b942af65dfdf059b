# The interface files the host packs into its bundle: "bundlepath=absolutesourcepath".
# Images and icons come from resources/art (art_bundle_files.cmake); kit/qwebchannel.js from Qt.
set(_orvik_ui ${CMAKE_CURRENT_LIST_DIR})
set(ORVIK_BUNDLE_FILES
  "index.html=${_orvik_ui}/home/index.html"
  "detail.html=${_orvik_ui}/detail/detail.html"
  "detail/detail.js=${_orvik_ui}/detail/detail.js"
  "detail/detail.css=${_orvik_ui}/detail/detail.css"
  "detail/buttons.js=${_orvik_ui}/detail/buttons.js"
  "detail/buttons.css=${_orvik_ui}/detail/buttons.css"
  "detail/dpi.js=${_orvik_ui}/detail/dpi.js"
  "detail/dpi.css=${_orvik_ui}/detail/dpi.css"
  "detail/performance.js=${_orvik_ui}/detail/performance.js"
  "detail/performance.css=${_orvik_ui}/detail/performance.css"
  "detail/other_settings.js=${_orvik_ui}/detail/other_settings.js"
  "detail/other_settings.css=${_orvik_ui}/detail/other_settings.css"
  "detail/macros.js=${_orvik_ui}/detail/macros.js"
  "detail/macros.css=${_orvik_ui}/detail/macros.css"
  "kit/dialog.js=${_orvik_ui}/kit/dialog.js"
  "404.html=${_orvik_ui}/404.html"
  "404.css=${_orvik_ui}/404.css"
  "home/home.js=${_orvik_ui}/home/home.js"
  "home/home.css=${_orvik_ui}/home/home.css"
  "home/background.js=${_orvik_ui}/home/background.js"
  "kit/style.css=${_orvik_ui}/kit/style.css"
  "kit/bridge.js=${_orvik_ui}/kit/bridge.js"
  "kit/button.js=${_orvik_ui}/kit/button.js"
  "kit/menu.js=${_orvik_ui}/kit/menu.js"
  "kit/spinner.js=${_orvik_ui}/kit/spinner.js"
  "kit/notices.js=${_orvik_ui}/kit/notices.js"
  "kit/language.js=${_orvik_ui}/kit/language.js"
  "kit/pending.js=${_orvik_ui}/kit/pending.js"
  # lit-html, as scripts/refresh-lit-html.sh copies it
  "third_party/lit-html/lit-html.js=${_orvik_ui}/third_party/lit-html/lit-html.js"
  "third_party/lit-html/directive.js=${_orvik_ui}/third_party/lit-html/directive.js"
  "third_party/lit-html/directive-helpers.js=${_orvik_ui}/third_party/lit-html/directive-helpers.js"
  "third_party/lit-html/directives/repeat.js=${_orvik_ui}/third_party/lit-html/directives/repeat.js"
)
unset(_orvik_ui)
