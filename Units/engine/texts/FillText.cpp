/*
 * Copies the text in one pass from left to right, so a marker inside an inserted value stays as it
 * is.
 */
#include "Units/engine/texts/FillText.h"

String FillText(const String& text, std::initializer_list<String> values)
{
    String filled;
    const String* value = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (value != values.end() && text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd')) {
            filled += *value++;
            ++i;
            continue;
        }
        filled += text[i];
    }
    return filled;
}
