/*
 * Holds the PowerShell scripts and the package manifest as fixed texts with "{}" placeholders,
 * together with the helpers that fit values for insertion into them. Callers first escape each
 * value for its context: powershell_quoted_content inside the scripts' single quotes, xml_escaped
 * in the manifest. They then pass the results to fill in placeholder order.
 */
#include "shell_integration/scripts.h"

namespace quillet::shell_integration {

// Both placeholders sit inside single quotes, so each value must come from
// powershell_quoted_content.
const char* const SENDTO_SHORTCUT_SCRIPT =
    "$ws = New-Object -ComObject WScript.Shell; $s = $ws.CreateShortcut('{}'); $s.TargetPath = '{}'; "
    "$s.Description = 'Share with Quillet'; $s.Save()";

// Tries the registration once and, if it throws, again with -AllowUnsigned; a second failure is
// only reported as a warning.
const char* const SPARSE_PACKAGE_SCRIPT =
    "$manifest = '{}';\n"
    "$external = '{}';\n"
    "try {\n"
    "    Add-AppxPackage -Register $manifest -ExternalLocation $external -ErrorAction Stop\n"
    "} catch {\n"
    "    try {\n"
    "        Add-AppxPackage -Register $manifest -ExternalLocation $external -AllowUnsigned -ErrorAction Stop\n"
    "    } catch {\n"
    "        Write-Warning \"Sparse package registration: $_\"\n"
    "    }\n"
    "}";

// Errors are silenced on both commands, so running it with no package installed reports nothing.
const char* const REMOVE_PACKAGE_SCRIPT =
    "Get-AppxPackage -Name 'Corvantel.Quillet' -ErrorAction SilentlyContinue | Remove-AppxPackage -ErrorAction "
    "SilentlyContinue";

// Exit code 0 means the package is installed and 1 that it is not; is_shell_integration_registered
// tests exactly this.
const char* const PACKAGE_CHECK_SCRIPT = "if (Get-AppxPackage -Name 'Corvantel.Quillet') { exit 0 } else { exit 1 }";

// The placeholder sits inside a double-quoted attribute, so its value must come from xml_escaped.
// The logo paths name files in Assets beside the manifest.
const char* const APPX_MANIFEST_TEMPLATE = R"XML(<?xml version="1.0" encoding="utf-8"?>
<Package
  xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10"
  xmlns:uap="http://schemas.microsoft.com/appx/manifest/uap/windows10"
  xmlns:uap10="http://schemas.microsoft.com/appx/manifest/uap/windows10/10"
  xmlns:rescap="http://schemas.microsoft.com/appx/manifest/foundation/windows10/restrictedcapabilities"
  IgnorableNamespaces="uap uap10 rescap">
  <Identity Name="Corvantel.Quillet" ProcessorArchitecture="x64" Publisher="CN=Corvantel" Version="1.1.0.0" />
  <Properties>
    <DisplayName>Quillet</DisplayName>
    <PublisherDisplayName>Corvantel</PublisherDisplayName>
    <Logo>Assets\StoreLogo.png</Logo>
    <uap10:AllowExternalContent>true</uap10:AllowExternalContent>
  </Properties>
  <Dependencies>
    <TargetDeviceFamily Name="Windows.Desktop" MinVersion="10.0.19041.0" MaxVersionTested="10.0.26100.0" />
  </Dependencies>
  <Capabilities>
    <rescap:Capability Name="runFullTrust" />
  </Capabilities>
  <Applications>
    <Application Id="Quillet" Executable="{}" EntryPoint="Windows.FullTrustApplication">
      <uap:VisualElements DisplayName="Quillet" Description="Quillet - Fast Local Network File Sharing" BackgroundColor="transparent" Square150x150Logo="Assets\Square150x150Logo.png" Square44x44Logo="Assets\Square44x44Logo.png" />
      <Extensions>
        <uap:Extension Category="windows.shareTarget">
          <uap:ShareTarget Description="Share files with Quillet">
            <uap:SupportedFileTypes>
              <uap:SupportsAnyFileType />
            </uap:SupportedFileTypes>
            <uap:DataFormat>StorageItems</uap:DataFormat>
            <uap:DataFormat>Bitmap</uap:DataFormat>
            <uap:DataFormat>URI</uap:DataFormat>
            <uap:DataFormat>Text</uap:DataFormat>
          </uap:ShareTarget>
        </uap:Extension>
      </Extensions>
    </Application>
  </Applications>
</Package>
)XML";

// Doubles each quote and keeps every other byte, malformed UTF-8 included, unchanged; e.g. it's
// becomes it''s.
std::string powershell_quoted_content(std::string_view value) {
  // U+2018..U+201B are E2 80 98..9B in UTF-8; PowerShell ends a single-quoted
  // text at any of them just as at an ASCII quote.
  std::string out;
  // Room for a few doubled quotes; more simply grow the string.
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\'') {
      out += "''";
    } else if (i + 2 < value.size() && static_cast<unsigned char>(value[i]) == 0xE2 &&
               static_cast<unsigned char>(value[i + 1]) == 0x80 && static_cast<unsigned char>(value[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(value[i + 2]) <= 0x9B) {
      // The three-byte quote is doubled as itself, and i skips its last two bytes.
      std::string_view quote = value.substr(i, 3);
      out += quote;
      out += quote;
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Works byte by byte; bytes 0x80 and above pass through, so multi-byte UTF-8 stays whole. E.g. a<b
// becomes a&lt;b.
std::string xml_escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 has no form for the other C0 controls, not even escaped.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Scans left to right and never rescans inserted text, so a value holding "{}" is not filled:
// fill("a{}b{}", {"{}"}) gives "a{}b{}". With fewer values than placeholders, the extra "{}" stay
// literal; unused values are dropped.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += templ[i];
    }
  }
  return out;
}

}  // namespace quillet::shell_integration
