#pragma once
// What the loaders of page sets share (page_set.cpp, install.cpp): path arguments, where an age's
// pages lie, and a PageSet of pages loaded on every core.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "age/description/age_description.hpp"
#include "python/binding.hpp"
#include "resource/prp/install_keys.hpp"
#include "util/error.hpp"

namespace tessaly::py {

// A path argument: a str, or an os.PathLike giving a str or bytes.
std::optional<std::string> fs_path_arg(PyObject* value, const char* name);

// One page to load: its path, or the failure that keeps it from loading (its path still named).
struct PagePath {
    std::string path;
    std::optional<Error> problem;
};

// Where the pages of `age`, read from `age_path`, lie: beside it, each under the name prp_filename
// gives or a name of the folder equal to it with case ignored (prp::find_file_name); a page whose name
// cannot stand in a file name fails.
Result<std::vector<PagePath>> listed_page_paths(const std::string& age_path, const age::AgeDescription& age);

// What a set was loaded with besides its pages: its AgeFile or None, the list of every AgeFile, and
// the Install whose keys it resolves with (None, or an Install and its keys).
struct SetSource {
    Ref age;
    Ref ages;
    Ref install;
    std::shared_ptr<const prp::InstallKeys> keys;
};

// A PageSet of the pages loaded from `pages` in parallel, each failure kept beside its path.
PyObject* load_paths(const std::vector<PagePath>& pages, SetSource source);

// The folders of an install: its dat folder and, where present, its sdl folder (either name in any case).
struct InstallFolders {
    std::string dat;
    std::optional<std::string> sdl;
};
Result<InstallFolders> install_folders(const std::string& path);

// The shared key table of an Install.
std::shared_ptr<const prp::InstallKeys> install_keys(PyObject* install);

// The AgeFiles of the .age files of `folder` that read, in name order, as a list, and their paths.
PyObject* folder_ages(const std::string& folder, std::vector<std::string>* paths);

}  // namespace tessaly::py
