#pragma once
// A meeting's minutes and a meeting type's templates, as the backend keeps them: listed in
// the backend's order, with nothing filtered, sorted or kept here.
#include "minutes/minutes.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zel::minutes {

// The content type of Word documents.
inline constexpr std::string_view docx_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// GET /meetings/{id}/ata: the meeting's minutes, newest first as the backend lists them.
boost::asio::awaitable<MinutesResult<std::vector<GeneratedMinutes>>> list_minutes(lib::AppHandle app,
                                                                                  std::string meeting_id);
// DELETE /atas/{id}; the reply (any JSON value) is dropped.
boost::asio::awaitable<MinutesResult<void>> delete_minutes(lib::AppHandle app, std::string minutes_id);

// GET /meeting-types/{id}/ata-templates.
boost::asio::awaitable<MinutesResult<std::vector<Template>>> list_templates(lib::AppHandle app,
                                                                            std::string meeting_type_id);

struct NewTemplate {
    std::string meeting_type_id;
    std::string name;                       // sent as given, also when empty
    std::optional<std::string> description; // sent only when it has a character other than white space
    std::string content;                    // the file in canonical standard base64
};
// POST /meeting-types/{id}/ata-templates as a multipart form: `name`, `file` ("modelo.docx",
// the Word content type), then `description`. A `content` that is not canonical base64 is
// "nao_e_docx" before anything else happens.
boost::asio::awaitable<MinutesResult<Template>> upload_template(lib::AppHandle app, NewTemplate new_template);

// PATCH /ata-templates/{id} with only the keys given (an empty object when neither).
boost::asio::awaitable<MinutesResult<Template>> rename_template(lib::AppHandle app, std::string template_id,
                                                                std::optional<std::string> name,
                                                                std::optional<std::string> description);

// DELETE /ata-templates/{id}; the reply (any JSON value) is dropped.
boost::asio::awaitable<MinutesResult<void>> delete_template(lib::AppHandle app, std::string template_id);

} // namespace zel::minutes
