# The desktop entry's icon (made by make_icon.py), written beside the updater when missing.
updater_add_resource(RAW ICON ${CMAKE_CURRENT_LIST_DIR}/icon.png)
