// A download in progress, and what a broken-off one leaves behind.
//
// The engine writes a download to the destination it is given and, beside
// it, to that name plus ".wkdownload"; it makes the destination empty when
// the transfer starts and renames its ".wkdownload" file over it at the
// end. Given the download's own name, a transfer cut off by a crash would
// leave an empty file under that name and a partial one beside it. So the
// engine is given a hidden name of ours in the destination's folder, and the
// finished file takes its own name only once it is whole.
//
// What a killed program leaves is told apart by a record: one small file
// per download in a folder of the program's, named by the download's token
// and naming the hidden file, locked for as long as the download runs. A
// record nobody holds belongs to a download that ended without being
// finished or given up; the next start removes its files, and only those.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace tolvane {

// What the engine writes besides the destination it is given.
inline constexpr std::string_view kEngineTemporarySuffix = ".wkdownload";

class PartialDownload {
public:
    // Makes `folder` (with parents) and a record in `records_folder`, and
    // picks a free hidden name in `folder`, carrying `owner` (the program's
    // identifier) and a random token, for the engine to write to. Without a
    // record (no records folder, or none can be made there) the download
    // goes ahead all the same; a crash then leaves its hidden files.
    static Result<PartialDownload> begin(const std::string& records_folder, const std::string& folder,
                                         std::string_view owner);

    PartialDownload(PartialDownload&& other) noexcept;
    PartialDownload& operator=(PartialDownload&& other) noexcept;
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;
    // Lets go of the record's lock and keeps the record: a download dropped
    // without being finished or given up is cleared by the next start.
    ~PartialDownload();

    // Where the engine is to write.
    const std::string& path() const { return path_; }

    // The whole file takes `name` in its folder (claim_download_name) and the
    // record goes. On failure the download is given up.
    Result<std::string> finish(std::string_view name);

    // Removes what the engine wrote and the record.
    void give_up();

private:
    PartialDownload() = default;
    void drop_record();

    std::string folder_;
    std::string path_;
    std::string record_;
    int record_fd_ = -1;
};

// The hidden name the engine writes a download with token `token` to.
std::string partial_download_name(std::string_view owner, std::string_view token);

// The folder a record names for the hidden file `hidden_name`: `path` must be
// an absolute path of plain components (no "." or "..", no empty one) that
// ends in "/" and `hidden_name`. Empty when it is not.
std::string recorded_download_folder(std::string_view path, std::string_view hidden_name);

// Removes what downloads of earlier runs left: for each record in
// `records_folder` that no running download holds, the hidden file it names
// and the engine's file beside it, each only when it is a regular file of
// this user with no other name, in the very folder the record names; then
// the record itself.
void remove_abandoned_downloads(const std::string& records_folder, std::string_view owner);

}  // namespace tolvane
