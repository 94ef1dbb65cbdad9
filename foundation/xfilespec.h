#pragma once

#include "foundation/xstring.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Told how many files a deletion has removed so far (at most every 125 ms); it may cancel it.
class XDeleteProgress
{
public:
    virtual ~XDeleteProgress() = default;
    // Returns false to cancel the deletion; it then ends with an XException carrying CancelText().
    virtual bool Deleted(uint32_t fileCount) = 0;
    virtual XString CancelText() const = 0;
};

// An absolute path of at most MaxPath - 1 bytes. Folders are separated by '/'; a path that ends with
// '/' names a folder, any other path names a file (its last component is the name part).
//
// The text is 8-bit Windows-1252, like every XString. File names on Linux are UTF-8, so each call
// into the operating system goes through NativePath(), which converts with the cp1252 helpers.
class XFileSpec
{
public:
    // Longest path including its terminator (the platform's limit).
    static constexpr uint32_t MaxPath = PATH_MAX;

    XFileSpec() = default;
    XFileSpec(const char* path);    // NOLINT: paths arrive as C strings everywhere
    XFileSpec(const XString& path); // NOLINT
    explicit XFileSpec(std::string_view path);

    // A null or empty text gives the empty path. A '\' is read as '/'. A leading "./" loses all leading
    // dots and slashes; what is left must be absolute ("No support for relative paths: %s").
    // On any error the path keeps its previous value.
    void SetPath(const char* path);
    void SetPath(const XString& path) { SetPath(path.c_str()); }

    // Replaces the name part, or appends '/' and the name when the path has none.
    void SetName(const char* name);
    void SetName(const XString& name) { SetName(name.c_str()); }
    // SetName, then a trailing '/', so that the path names the folder.
    void AppendFolder(const char* name);
    void AppendFolder(const XString& name) { AppendFolder(name.c_str()); }
    // Adds a trailing '/' when missing (a file path becomes the folder of that name).
    void EnsureFolder();
    // Drops the last component (the name, or for a folder path the folder itself). False, with the
    // spec unchanged, when nothing is left to drop.
    bool Parent();

    // The folder holding the named file (the path itself for a folder path).
    XFileSpec FolderPart() const;
    // The text after the last '.' of the name part; empty for a folder or a name without a dot.
    XString GetExtension() const;

    const char* GetPath() const noexcept { return path_.c_str(); }
    const XString& Path() const noexcept { return path_; }
    // The name part, "" for a folder path.
    const char* GetName() const noexcept { return path_.c_str() + (hasName_ ? nameStart_ : path_.Length()); }
    bool HasName() const noexcept { return hasName_; }
    bool IsFolder() const noexcept { return !path_.IsEmpty() && !hasName_; }
    bool IsEmpty() const noexcept { return path_.IsEmpty(); }

    // The path as the operating system spells it (UTF-8).
    std::string NativePath() const;

    // True when the path names an existing file or folder; false for the empty path.
    bool Exists() const;
    // Creates the folder, or the empty file, after every missing parent folder; owner-only (see
    // Platform::DataFileMode).
    void Create() const;
    // Deletes a file, or a folder with all its content. Nothing happens when it does not exist. A
    // folder is emptied through descriptors, never through a path read again after its listing: a
    // sub-folder swapped for a link meanwhile loses the link, and nothing behind it is touched.
    void Delete(XDeleteProgress* progress = nullptr) const;
    // Deletes every file of the folder (of FolderPart()) whose name matches the pattern, compared
    // without regard to case ("*.*" when none: every file).
    void DeleteMatching(XDeleteProgress* progress = nullptr, const char* pattern = nullptr) const;
    // Renames the file over target in one step (an existing target is replaced).
    void RenameTo(const XFileSpec& target) const;

    bool operator==(const XFileSpec& other) const noexcept { return path_ == other.path_; }

private:
    void Assign(std::string&& path);
    void FindName();

    XString path_;
    std::size_t nameStart_ = 0;
    bool hasName_ = false;
};

// Windows-style name patterns: '*' any run of characters, '?' one character, letters compared
// without regard to case, and "*.*" matching every name (with or without a dot).
bool XMatchFileName(const char* pattern, const char* name) noexcept;
