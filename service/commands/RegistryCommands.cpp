// Commands 1 to 6: registry values on behalf of clients; see RegistryCommands.h.
#include "RegistryCommands.h"

#include <windows.h>

#include <vector>

#include "Handle.h"
#include "ProductRegistry.h"
#include "Protocol.h"
#include "RegistryBounds.h"
#include "RegistryText.h"
#include "Trace.h"
#include "Values.h"
#include "pipes/ClientIdentity.h"

namespace dw::service {
namespace {

// The served root a 64-bit argument names; null for anything else (performance data, the current
// configuration and every other value).
HKEY RootOf(const std::wstring& text) { return ServedRoot(static_cast<uint64_t>(ParseInteger(text))); }

// The root as the client sees it: the service's own HKEY_CURRENT_USER and HKEY_CLASSES_ROOT are
// the service's, so the client's hive is opened instead (the thread acts as the client). Null when
// it cannot be opened.
class ClientRoot {
 public:
  // Must be built while the thread acts as the client, since both hive lookups depend on the
  // thread's user. Other roots are kept as they are.
  explicit ClientRoot(HKEY root) : root_(root) {
    if (root == HKEY_CURRENT_USER) {
      root_ = RegOpenCurrentUser(MAXIMUM_ALLOWED, own_.Receive()) == ERROR_SUCCESS ? own_.Get() : nullptr;
    } else if (root == HKEY_CLASSES_ROOT) {
      HANDLE token = nullptr;
      // Cleared first, so that a failure in either step below leaves null and not the service's
      // own classes root.
      root_ = nullptr;
      // TRUE has the token opened with the process's rights, as the client's own may not suffice
      // to open it.
      if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE, TRUE, &token)) {
        const ScopedHandle owned(token);
        if (RegOpenUserClassesRoot(owned.Get(), 0, MAXIMUM_ALLOWED, own_.Receive()) == ERROR_SUCCESS) root_ = own_.Get();
      }
    }
  }
  HKEY Get() const { return root_; }

 private:
  // Owns the opened hive, while root_ only refers to it; a handle from Get() is therefore good
  // only as long as this object lives.
  ScopedKey own_;
  HKEY root_;
};

// Reads under the product key run with the service's rights (users read the suite's settings
// there); writes there only for the clients MayWriteProductKey names. Everything else, and a write
// by anyone else, runs with the client's own rights, in the client's own hives.
template <typename Operation>
auto AsRightfulUser(TCommandContext& context, HKEY root, const std::wstring& key, bool writes, Operation&& operation,
                    decltype(operation(root)) refused) {
  const bool productKey = root == HKEY_LOCAL_MACHINE && IsProductKeyPath(key);
  if (productKey && !writes) return operation(root);
  {
    const TClientIdentity identity(context.Connection->ControlHandle());
    if (!identity.Acting()) return refused;
    if (!productKey ||
        (writes && !MayWriteProductKey(identity.IsAdministrator(),
                                       context.Connection->Holds(Right::WriteRulesAndSettings), key))) {
      const ClientRoot base(root);
      return base.Get() ? operation(base.Get()) : refused;
    }
  }
  return operation(root);
}

// `path` is in canonical form already: it is the path that was decided on.
ScopedKey OpenKey(HKEY root, const std::wstring& subkey, REGSAM access, bool create) {
  ScopedKey key;
  if (create) {
    RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, access, nullptr, key.Receive(), nullptr);
  } else {
    RegOpenKeyExW(root, subkey.c_str(), 0, access, key.Receive());
  }
  return key;
}

std::wstring ValueNames(HKEY root, const std::wstring& path) {
  ScopedKey key = OpenKey(root, path, KEY_QUERY_VALUE, false);
  return key ? BoundedValueList(key.Get()) : std::wstring();
}

// One debug line per change a client asks for under the product key, so that a debug viewer sees
// which rules and settings arrive through the service. It names the key and the value only, never
// the data (a proxy password, say).
void TraceProductKeyChange(const wchar_t* change, HKEY root, const std::wstring& path, const std::wstring& name,
                           bool done) {
  if (root != HKEY_LOCAL_MACHINE || !IsProductKeyPath(path)) return;
  TraceLine(std::wstring(L"product key ") + change + L": " + path + L" : " + name + L" = " + BoolText(done));
}

}  // namespace

bool MayWriteProductKey(bool administrator, bool suiteProgram, const std::wstring& key) {
  // Looks only at the Folders subkey, so it relies on the caller having found `key` to be under
  // the product key. A suite program that is not an administrator may write beside Folders, but
  // not in it or below it.
  return administrator || (suiteProgram && !IsProductKeyPath(key, L"Folders"));
}

bool IsProductKeyPath(const std::wstring& keyPath, const std::wstring& subkey) {
  const std::wstring product = CanonicalKeyPath(subkey.empty() ? ProductKey() : ProductSubkey(subkey));
  const std::wstring path = CanonicalKeyPath(keyPath);
  if (product.empty() || path.size() < product.size()) return false;
  if (_wcsnicmp(path.c_str(), product.c_str(), product.size()) != 0) return false;
  return path.size() == product.size() || path[product.size()] == L'\\';
}

std::optional<std::wstring> RunRegistryCommand(uint8_t code, TCommandContext& context, const Arguments& arguments) {
  switch (static_cast<Command>(code)) {
    case Command::ReadBinary: {
      const std::wstring path = CanonicalKeyPath(Argument(arguments, 1));
      const std::wstring& name = Argument(arguments, 2);
      return AsRightfulUser(context, HKEY_LOCAL_MACHINE, path, false, [&](HKEY base) {
        ScopedKey key = OpenKey(base, path, KEY_QUERY_VALUE, false);
        return key ? ReadBinaryUnits(key.Get(), name.c_str()) : std::wstring();
      }, std::wstring());
    }
    case Command::WriteBinary: {
      const std::wstring path = CanonicalKeyPath(Argument(arguments, 1));
      const std::wstring& name = Argument(arguments, 2);
      const std::wstring& data = Argument(arguments, 3);
      const bool stored = AsRightfulUser(context, HKEY_LOCAL_MACHINE, path, true, [&](HKEY base) {
        ScopedKey key = OpenKey(base, path, KEY_SET_VALUE, true);
        return key && WriteBinaryUnits(key.Get(), name.c_str(), data);
      }, false);
      TraceProductKeyChange(L"write", HKEY_LOCAL_MACHINE, path, name, stored);
      return std::wstring();
    }
    case Command::ReadString: {
      const HKEY root = RootOf(Argument(arguments, 1));
      const std::wstring path = CanonicalKeyPath(Argument(arguments, 2));
      const std::wstring& name = Argument(arguments, 3);
      if (!root) return std::wstring();
      return AsRightfulUser(context, root, path, false, [&](HKEY base) {
        ScopedKey key = OpenKey(base, path, KEY_QUERY_VALUE, false);
        return key ? ReadStringValue(key.Get(), name.c_str()) : std::wstring();
      }, std::wstring());
    }
    case Command::WriteString: {
      const HKEY root = RootOf(Argument(arguments, 1));
      const std::wstring path = CanonicalKeyPath(Argument(arguments, 2));
      const std::wstring& name = Argument(arguments, 3);
      const std::wstring& data = Argument(arguments, 4);
      if (root) {
        const bool stored = AsRightfulUser(context, root, path, true, [&](HKEY base) {
          ScopedKey key = OpenKey(base, path, KEY_SET_VALUE, true);
          return key && RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        }, false);
        TraceProductKeyChange(L"write", root, path, name, stored);
      }
      return std::wstring();
    }
    case Command::DeleteValue: {
      const HKEY root = RootOf(Argument(arguments, 1));
      const std::wstring path = CanonicalKeyPath(Argument(arguments, 2));
      const std::wstring& name = Argument(arguments, 3);
      if (root) {
        const bool deleted = AsRightfulUser(context, root, path, true, [&](HKEY base) {
          ScopedKey key = OpenKey(base, path, KEY_SET_VALUE, false);
          return key && RegDeleteValueW(key.Get(), name.c_str()) == ERROR_SUCCESS;
        }, false);
        TraceProductKeyChange(L"delete", root, path, name, deleted);
      }
      return std::wstring();
    }
    case Command::ListValues: {
      const HKEY root = RootOf(Argument(arguments, 1));
      const std::wstring path = CanonicalKeyPath(Argument(arguments, 2));
      if (!root) return std::wstring();
      return AsRightfulUser(context, root, path, false, [&](HKEY base) { return ValueNames(base, path); }, std::wstring());
    }
    default:
      return std::nullopt;
  }
}

}  // namespace dw::service
