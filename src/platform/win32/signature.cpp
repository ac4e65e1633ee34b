/*
 * Checks a file's embedded signature and hands back the signing certificate's encoded bytes with
 * the verdict. ReadFileSignature resolves the needed functions at run time, lets WinVerifyTrust
 * judge the file, and then reads the signer's certificate out of the same file through crypt32.
 * The certificate decides as well: a good verdict without a readable signer ends as Broken, and so
 * does a "no signature" verdict on a file that does contain one.
 */
#include "platform/signature.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/win32/system_modules.h"
#include "platform/win32/wide.h"

namespace qvp::platform {
namespace {

template <typename F>
F Function(const win32::Module& module, const char* name) {
  // An empty module ends as nullptr, just like a missing export, so callers have one failure to
  // test for.
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module.Get(), name)))
                : nullptr;
}

// Neither library is one the system maps from its own folder whatever lies
// beside the program: both are loaded by their full path, when needed.
struct TrustLibraries {
  // Members are initialised in declaration order, so both modules must stay above the pointers
  // looked up in them.
  win32::Module Trust = win32::LoadSystemModule(L"wintrust.dll");
  win32::Module Crypt = win32::LoadSystemModule(L"crypt32.dll");
  decltype(&::WinVerifyTrust) Verify = Function<decltype(&::WinVerifyTrust)>(Trust, "WinVerifyTrust");
  decltype(&::CryptQueryObject) Query = Function<decltype(&::CryptQueryObject)>(Crypt, "CryptQueryObject");
  decltype(&::CryptMsgGetParam) Param = Function<decltype(&::CryptMsgGetParam)>(Crypt, "CryptMsgGetParam");
  decltype(&::CryptMsgClose) CloseMsg = Function<decltype(&::CryptMsgClose)>(Crypt, "CryptMsgClose");
  decltype(&::CertFindCertificateInStore) Find =
      Function<decltype(&::CertFindCertificateInStore)>(Crypt, "CertFindCertificateInStore");
  decltype(&::CertFreeCertificateContext) FreeCert =
      Function<decltype(&::CertFreeCertificateContext)>(Crypt, "CertFreeCertificateContext");
  decltype(&::CertCloseStore) CloseStore = Function<decltype(&::CertCloseStore)>(Crypt, "CertCloseStore");
  // The modules need no test of their own: one that failed to load leaves its pointers null.
  bool Complete() const { return Verify && Query && Param && CloseMsg && Find && FreeCert && CloseStore; }
};

LONG VerifyFile(const TrustLibraries& libraries, const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // This action leaves state allocated behind data, which is why a second call with the same
  // structure must follow, whatever the first one answered.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // The invalid handle tells WinVerifyTrust that there is no interactive user. The result is kept
  // here because the closing call returns a status of its own.
  const LONG result = libraries.Verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  libraries.Verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

// Gives the encoded certificate of the file's first signer, or an empty buffer when any step
// fails.
Buffer SignerOf(const TrustLibraries& libraries, const std::wstring& path) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  DWORD encoding = 0, content = 0, format = 0;
  if (!libraries.Query(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                       CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message,
                       nullptr))
    return {};
  Buffer signer;
  DWORD size = 0;
  // Asked twice: first without a buffer for the size, then for the data. Index 0 is the first
  // signer.
  if (libraries.Param(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    Buffer info(size);
    if (libraries.Param(message, CMSG_SIGNER_CERT_INFO_PARAM, 0, info.data(), &size)) {
      // The info holds the issuer and serial number by which the store is searched for the
      // matching certificate.
      if (PCCERT_CONTEXT cert = libraries.Find(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                               CERT_FIND_SUBJECT_CERT, info.data(), nullptr)) {
        // Copied before the context is freed, since the encoded bytes belong to it.
        signer.assign(cert->pbCertEncoded, cert->pbCertEncoded + cert->cbCertEncoded);
        libraries.FreeCert(cert);
      }
    }
  }
  libraries.CloseMsg(message);
  libraries.CloseStore(store, 0);
  return signer;
}

}  // namespace

FileSignature ReadFileSignature(const AnsiString& path) {
  const TrustLibraries libraries;
  FileSignature signature;
  if (!libraries.Complete()) {
    signature.Check = FileSignature::State::Broken;  // a signature that cannot be checked is not taken
    return signature;
  }
  const std::wstring wide = win32::ToWidePath(path);
  const LONG result = VerifyFile(libraries, wide);
  switch (static_cast<HRESULT>(result)) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
      // These codes alone do not prove that a signature is absent, so the file is searched for a
      // signer too; only a file without one is Unsigned.
      signature.Check =
          SignerOf(libraries, wide).empty() ? FileSignature::State::Unsigned : FileSignature::State::Broken;
      return signature;
    case ERROR_SUCCESS:
    // The bytes match the signature; only the chain to a trusted root is
    // missing or old. The caller compares the signer with one it trusts.
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_UNTRUSTEDTESTROOT:
      signature.Signer = SignerOf(libraries, wide);
      signature.Check = signature.Signer.empty() ? FileSignature::State::Broken : FileSignature::State::Holds;
      return signature;
    // Everything else lands here, such as TRUST_E_BAD_DIGEST for a file changed after it was
    // signed.
    default:
      signature.Check = FileSignature::State::Broken;
      return signature;
  }
}

}  // namespace qvp::platform
