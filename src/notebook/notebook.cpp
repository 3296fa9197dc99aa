/*
 * Applies the notebook's length limit to the shared name cleaning and sends its change event
 * without data.
 */
#include "notebook/notebook.hpp"

#include "notebook/events.hpp"
#include "lib/emit.hpp"
#include "lib/trim.hpp"

namespace zel::notebook {

std::string clean_name(std::string_view text) { return lib::clean_name(text, MAX_NAME_CHARS); }

void notify_changed(const lib::AppHandle& app) { lib::emit(app, notebook_changed, nullptr); }

} // namespace zel::notebook
