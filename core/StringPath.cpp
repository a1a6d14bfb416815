// Path helpers of String: pure text operations on paths with '/' separators ('\\' accepted where
// a path has no '/'); none of them touches the file system.
#include "core/String.h"

#include <cstring>

namespace {

// Index of the last c in path, or -1.
int last_index(const char *path, char c) {
	const char *s = strrchr(path, c);
	return s == nullptr ? -1 : (int)(s - path);
}

// The index just past the last '/', else past the last '\\', else 0.
int name_start(const char *path) {
	int i = last_index(path, '/');
	if (i < 0) i = last_index(path, '\\');
	return i + 1;
}

int ends_with(const String &s, const char *suffix) {
	int n = (int)strlen(suffix);
	return s.size() >= n && strcmp(s.get() + s.size() - n, suffix) == 0;
}

int is_drive_root(const char *s) {
	return String::isAlpha((unsigned char)s[0]) && s[1] == ':' && s[2] == '/';
}

} // namespace

InlineString String::dirname(const char *path) {
	InlineString ret;
	ret.assign(path, name_start(path));
	return ret;
}

InlineString String::basename(const char *path) {
	InlineString ret;
	ret.assign(path + name_start(path));
	return ret;
}

InlineString String::extension(const char *path) {
	InlineString ret;
	const char *dot = strrchr(path, '.');
	if (dot != nullptr) ret.assign(dot + 1);
	return ret;
}

InlineString String::replaceExtension(const char *path, const char *ext) {
	InlineString ret;
	ret.assign(path);
	// a '.' in a directory name is not an extension
	int dot = last_index(path, '.');
	int has_extension = dot >= 0 && dot > last_index(path, '/') && dot > last_index(path, '\\');
	int has_ext = ext != nullptr && ext[0] != 0;
	if (!has_extension) {
		if (has_ext) {
			ret.append('.');
			ret.append(ext);
		}
		return ret;
	}
	if (!has_ext) {
		ret.resize(dot);
		return ret;
	}
	InlineString current;
	current.assign(path + dot + 1);
	current.lower();
	if (current != ext) {
		ret.resize(dot + 1);
		ret.append(ext);
	}
	return ret;
}

InlineString String::joinPath(const char *dir, const char *name) {
	InlineString ret;
	// the second byte is looked at only when there is a first
	if (name[0] == 0 || name[1] != ':') ret.assign(dir);
	ret.append(name);
	return ret;
}

InlineString String::unixPath(const char *path) {
	return replace(path, '\\', '/');
}

InlineString String::unixDirectory(const char *path) {
	InlineString ret = unixPath(path);
	if (ret.size() != 0 && ret[ret.size() - 1] != '/') ret.append('/');
	return ret;
}

InlineString String::unixJoinPath(const char *dir, const char *name) {
	InlineString ret = unixDirectory(dir);
	ret.append(unixPath(name));
	return ret;
}

InlineString String::normalizePath(const char *path) {
	InlineString ret;
	const char *s = path;
	while (*s != 0) {
		if (s[0] == '/' && ends_with(ret, "/")) {
			s++;
			continue;
		}
		if (s[0] == '.' && s[1] == '/') {
			s += 2;
			continue;
		}
		if (s[0] == '.' && s[1] == '.' && s[2] == '/') {
			s += 3;
			if (ends_with(ret, "/") && !ends_with(ret, "../")) {
				// nothing goes above a drive or the root
				if (ret.size() == 3 && is_drive_root(ret.get())) continue;
				if (ret.size() == 1) continue;
				int end = ret.size() - 1;
				while (end > 0 && ret[end - 1] != '/') end--;
				ret.resize(end);
			} else if (!(ret.size() >= 3 && is_drive_root(ret.get()))) {
				ret.append("../");
			}
			continue;
		}
		// a last segment without '/' is a file name, not a directory, and is dropped
		const char *slash = strchr(s, '/');
		if (slash == nullptr) break;
		ret.append(s, (int)(slash - s) + 1);
		s = slash + 1;
	}
	return ret;
}

InlineString String::relativePath(const char *from, const char *to) {
	int f = 0;
	int t = 0;
	while (from[f] != 0 && from[f] == to[t]) {
		f++;
		t++;
	}
	// a directory given without its trailing '/' still shares that directory
	if ((from[f] == '/') != (to[t] == '/')) {
		if (from[f] == '/' && f > 0) f--;
		if (to[t] == '/' && t > 0) t--;
	}
	while (f > 0 && from[f] != '/') f--;
	while (t > 0 && to[t] != '/') t--;
	InlineString ret;
	if (from[f] != '/' || to[t] != '/') {
		ret.assign(to);
		return ret;
	}
	for (const char *s = from + f; *s != 0;) {
		while (*s == '/') s++;
		if (*s == 0) break;
		while (*s != 0 && *s != '/') s++;
		ret.append("../");
	}
	ret.append(to + t + 1);
	return ret;
}
