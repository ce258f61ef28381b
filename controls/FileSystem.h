#pragma once

// The file system as the drive, directory and file lists see it. Filled in with the lists.
class FileSystem
{
public:
    virtual ~FileSystem() = default;
};

// The machine's own file system.
class LocalFileSystem final : public FileSystem
{
};
