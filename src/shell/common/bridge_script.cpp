#include "shell/common/bridge_script.hpp"

#include "shell/common/bridge_sources.hpp"

namespace brenvik_hub::shell_common {

std::string bridge_script(Transport transport, std::string_view texts_json)
{
    const std::string_view chosen = transport == Transport::WebKit ? transport_webkit_js : transport_webview2_js;
    std::string script;
    script.reserve(bridge_js.size() + chosen.size() + texts_json.size() + 8);
    script.append(bridge_js);
    script.append("(");
    script.append(chosen);
    script.append(",\n");
    script.append(texts_json);
    script.append(");\n");
    return script;
}

} // namespace brenvik_hub::shell_common
