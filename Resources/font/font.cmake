# The labels' font "Doved" (made by make_font.py; its licence is LICENSE beside it).
updater_add_resource(RAW DOVED ${CMAKE_CURRENT_LIST_DIR}/Doved.ttf)
