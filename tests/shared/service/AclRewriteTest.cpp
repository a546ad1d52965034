// The start-right rewrite of a service access list, on constructed lists (Wine keeps no real
// list for services), and the account names the rewrite looks up.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "Handle.h"
#include "ServiceManager.h"

namespace {

// Builds access lists in memory, passes them to the rewrite and turns the returned list back into
// plain entries that can be compared. Sid converts identifier text to the binary form MakeAcl
// copies into a list, and EntriesOf converts it back, so no comparison depends on pointers. The
// rewrite's result has two parts: ok says that the list could be handled, and acl holds a new list
// only if something was changed. A last test covers the account names for broken, unknown and
// known identifiers.
struct Sid {
  explicit Sid(const wchar_t* text) {
    // The system allocates the identifier and the owner frees it. If the conversion fails the
    // owner stays empty, which the tests check through Get before they use it.
    ConvertStringSidToSidW(text, reinterpret_cast<PSID*>(memory.Receive()));
  }
  PSID Get() const { return memory.Get(); }
  dw::ScopedLocalMemory memory;
};

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  // Takes over the system's allocation; the returned string is copied from it before the owner
  // frees it.
  dw::ScopedLocalMemory owner(text);
  return text;
}

struct Entry {
  BYTE type;
  DWORD mask;
  std::wstring sid;
  // Compares the identifier as text, so entries from two different buffers are equal if they name
  // the same account.
  bool operator==(const Entry& o) const {
    return type == o.type && mask == o.mask && sid == o.sid;
  }
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints readable
// entries instead of raw bytes. Identifier text is plain ASCII, so narrowing it character by
// character loses nothing.
void PrintTo(const Entry& e, std::ostream* os) {
  const char* kind = e.type == ACCESS_ALLOWED_ACE_TYPE  ? "allow "
                     : e.type == ACCESS_DENIED_ACE_TYPE ? "deny "
                                                        : "other ";
  *os << kind << std::hex << e.mask << " " << std::string(e.sid.begin(), e.sid.end());
}

// Builds a list from entries in the given order.
std::vector<BYTE> MakeAcl(const std::vector<std::pair<Entry, PSID>>& entries) {
  DWORD size = sizeof(ACL);
  // Slightly generous: the entry structure already contains the first four bytes of the
  // identifier. For S-1-1-0 this reserves 12 + 12 = 24 bytes, of which 20 are used.
  for (const auto& [entry, sid] : entries) size += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
  std::vector<BYTE> buffer(size);
  auto* acl = reinterpret_cast<ACL*>(buffer.data());
  EXPECT_TRUE(InitializeAcl(acl, size, ACL_REVISION));
  for (const auto& [entry, sid] : entries) {
    // Both calls append at the end, so the list keeps the given order. An entry of any type other
    // than denied is added as an allowed one.
    if (entry.type == ACCESS_DENIED_ACE_TYPE) {
      EXPECT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, entry.mask, sid));
    } else {
      EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, entry.mask, sid));
    }
  }
  return buffer;
}

// The entries of a list, in list order.
std::vector<Entry> EntriesOf(const ACL* acl) {
  std::vector<Entry> entries;
  ACL_SIZE_INFORMATION size{};
  // A list that cannot be read yields no entries, so a comparison with a non-empty expectation
  // fails.
  if (!GetAclInformation(const_cast<ACL*>(acl), &size, sizeof(size), AclSizeInformation)) {
    return entries;
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, &ace)) break;
    // Allowed and denied entries share one layout.
    const auto* known = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is not a pointer but the first field of the identifier, which is stored in place;
    // its address is therefore the identifier's address.
    entries.push_back({known->Header.AceType, known->Mask,
                       SidText(const_cast<DWORD*>(&known->SidStart))});
  }
  return entries;
}

const wchar_t kEveryone[] = L"S-1-1-0";
const wchar_t kAdministrators[] = L"S-1-5-32-544";
const wchar_t kGuests[] = L"S-1-5-32-546";
const wchar_t kUsers[] = L"S-1-5-32-545";
const wchar_t kUnmapped[] = L"S-1-5-21-1-2-3-4242";

TEST(AddStartRightToAcl, GrantsStartOnlyToAllowingEntriesThatLackIt) {
  const Sid everyone(kEveryone), administrators(kAdministrators), guests(kGuests), users(kUsers);
  ASSERT_TRUE(everyone.Get() && administrators.Get() && guests.Get() && users.Get());
  const std::vector<std::pair<Entry, PSID>> input = {
      {{ACCESS_DENIED_ACE_TYPE, SERVICE_STOP, kGuests}, guests.Get()},
      {{ACCESS_ALLOWED_ACE_TYPE, SERVICE_QUERY_STATUS, kEveryone}, everyone.Get()},
      {{ACCESS_ALLOWED_ACE_TYPE, SERVICE_ALL_ACCESS, kAdministrators}, administrators.Get()},
      {{ACCESS_ALLOWED_ACE_TYPE, SERVICE_QUERY_CONFIG | SERVICE_INTERROGATE, kUsers}, users.Get()},
      // A second entry of the same account keeps its own rights beside the first one's.
      {{ACCESS_ALLOWED_ACE_TYPE, SERVICE_START | SERVICE_PAUSE_CONTINUE, kUsers}, users.Get()},
  };
  const std::vector<BYTE> acl = MakeAcl(input);

  const dw::StartRightAcl result = dw::AddStartRightToAcl(reinterpret_cast<const ACL*>(acl.data()));
  ASSERT_TRUE(result.ok);
  ASSERT_TRUE(result.acl);
  const std::vector<Entry> entries = EntriesOf(static_cast<const ACL*>(result.acl.Get()));

  // The start right is added to the existing mask and replaces nothing: query status 0x4 with
  // start 0x10 becomes 0x14. The denial and the two grants that already include start keep their
  // masks.
  const std::vector<Entry> expected = {
      {ACCESS_DENIED_ACE_TYPE, SERVICE_STOP, kGuests},
      {ACCESS_ALLOWED_ACE_TYPE, SERVICE_QUERY_STATUS | SERVICE_START, kEveryone},
      {ACCESS_ALLOWED_ACE_TYPE, SERVICE_ALL_ACCESS, kAdministrators},
      {ACCESS_ALLOWED_ACE_TYPE, SERVICE_QUERY_CONFIG | SERVICE_INTERROGATE | SERVICE_START, kUsers},
      {ACCESS_ALLOWED_ACE_TYPE, SERVICE_START | SERVICE_PAUSE_CONTINUE, kUsers},
  };
  EXPECT_EQ(expected, entries);  // same entries, same order
}

TEST(AddStartRightToAcl, LeavesListsAloneWhenNothingCanBeGranted) {
  const Sid everyone(kEveryone), guests(kGuests), unmapped(kUnmapped);
  ASSERT_TRUE(everyone.Get() && guests.Get() && unmapped.Get());
  const struct {
    const char* what;
    std::vector<std::pair<Entry, PSID>> input;
  } cases[] = {
      {"every grant already has the start right",
       {{{ACCESS_ALLOWED_ACE_TYPE, SERVICE_START | SERVICE_QUERY_STATUS, kEveryone},
         everyone.Get()}}},
      {"only a denial lacks it",
       {{{ACCESS_DENIED_ACE_TYPE, SERVICE_CHANGE_CONFIG, kGuests}, guests.Get()},
        {{ACCESS_ALLOWED_ACE_TYPE, SERVICE_ALL_ACCESS, kEveryone}, everyone.Get()}}},
      {"the identifier belongs to no account",
       {{{ACCESS_ALLOWED_ACE_TYPE, SERVICE_QUERY_STATUS, kUnmapped}, unmapped.Get()}}},
      {"the list is empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> acl = MakeAcl(c.input);
    const dw::StartRightAcl result =
        dw::AddStartRightToAcl(reinterpret_cast<const ACL*>(acl.data()));
    // Having nothing to grant counts as success; the missing list tells the caller that there is
    // nothing to write back.
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.acl);
  }
  // No list at all is a failure, unlike the empty list in the last case above.
  EXPECT_FALSE(dw::AddStartRightToAcl(nullptr).ok);
}

TEST(AccountNameOfSid, InvalidUnmappedAndKnownIdentifiers) {
  // Revision 2 does not exist, so this is no valid identifier.
  BYTE invalid[SECURITY_MAX_SID_SIZE] = {2, 1, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0};
  // The fallback text stands for a result without a value, so a failed lookup cannot be mistaken
  // for this message or for an empty name.
  EXPECT_EQ(L"Erroneus SID!", dw::AccountNameOfSid(invalid).value_or(L"<failed>"));
  EXPECT_EQ(L"Erroneus SID!", dw::AccountNameOfSid(nullptr).value_or(L"<failed>"));

  const Sid unmapped(kUnmapped);
  ASSERT_TRUE(unmapped.Get());
  // A well-formed identifier without an account is a successful lookup with an empty name. This
  // matches the unmapped case above, where the rewrite leaves the list alone.
  EXPECT_EQ(L"", dw::AccountNameOfSid(unmapped.Get()).value_or(L"<failed>"));

  const Sid administrators(kAdministrators);
  ASSERT_TRUE(administrators.Get());
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use{};
  // The expected name is asked from the system because built-in groups have different names on
  // systems in other languages.
  ASSERT_TRUE(LookupAccountSidW(nullptr, administrators.Get(), name, &nameLength, domain,
                                &domainLength, &use));
  ASSERT_NE(L'\0', name[0]);
  EXPECT_EQ(std::wstring(name), dw::AccountNameOfSid(administrators.Get()).value_or(L"<failed>"));
}

}  // namespace
