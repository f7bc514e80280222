// The folder the TCP file server serves, and the confinement of request paths to it. A relative
// request is taken relative to the root; "." and ".." are resolved, then every symbolic link of
// the part that exists, and the result must be the root or lie below it, compared by whole path
// components ("/srv/root2" is not inside "/srv/root"). For writing, the final component is never
// resolved: the file is opened without following a final symbolic link.
#pragma once

#include <optional>
#include <string>

class ServedRoot {
public:
    // Makes the folder (mode 0700) when it is missing, then takes its canonical path.
    explicit ServedRoot(const std::string& folder);

    bool IsOk() const { return !m_root.empty(); }
    const std::string& path() const { return m_root; }

    // The canonical path of the request when it lies inside the root.
    std::optional<std::string> ForReading(const std::string& request) const;
    // The canonical folder of the request's parent inside the root, joined with its final name.
    std::optional<std::string> ForWriting(const std::string& request) const;

private:
    bool Contains(const std::string& canonical) const;
    std::optional<std::string> Normalised(const std::string& request) const;

    std::string m_root;
};
