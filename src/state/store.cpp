/*
 * Supplies the built-in stylesheet that each new Store copies into its own string, so edits there
 * leave this text unchanged.
 */
#include "state/store.h"

namespace mosaiko {

// The adjacent literals join into one string, with no line end after the last brace. Being a
// constant pointer to a literal, it is set before any dynamic initialisation runs.
const char* const default_stylesheet = "body {\n"
                                       "\tdisplay: flex;\n"
                                       "\tflex-direction: row;\n"
                                       "\tflex-wrap: wrap;\n"
                                       "}\n"
                                       "a {\n"
                                       "\tobject-fit: cover;\n"
                                       "\twidth: 300px;\n"
                                       "\talighn: center;\n"
                                       "}\n"
                                       "img {\n"
                                       "\twidth: 90%;\n"
                                       "\tmargin: auto;\n"
                                       "\tdisplay: block;\n"
                                       "\tpadding: 5px;\n"
                                       "}";

}  // namespace mosaiko
