/*
 * Holds the ConnectionManager service description as a compile-time constant and hands it out with
 * CR LF line ends. The XML declares three actions, GetCurrentConnectionInfo, GetProtocolInfo and
 * GetCurrentConnectionIDs, and a state table of ten variables, of which only SourceProtocolInfo,
 * SinkProtocolInfo and CurrentConnectionIDs are evented. The text keeps tab indentation and single
 * quotes around the root namespace, which the document unit test checks, so re-indenting it with
 * spaces or switching to double quotes breaks that test. The conversion happens once during
 * constant evaluation, and ConnectionManagerScpd only returns a view of the result.
 */
#include "upnp/upnp_render_scpd.h"

#include "upnp/crlf_text.h"

namespace upnp {

namespace {

// Kept with LF line ends here; served with CR LF.
constexpr std::string_view kScpd = R"xml(<?xml version="1.0" encoding="utf-8"?>
<scpd xmlns='urn:schemas-upnp-org:service-1-0'>
	<specVersion>
		<major>1</major>
		<minor>0</minor>
	</specVersion>
	<actionList>
		<action>
			<name>GetCurrentConnectionInfo</name>
			<argumentList>
				<argument>
					<name>ConnectionID</name>
					<direction>in</direction>
					<relatedStateVariable>A_ARG_TYPE_ConnectionID</relatedStateVariable>
				</argument>
				<argument>
					<name>RcsID</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_RcsID</relatedStateVariable>
				</argument>
				<argument>
					<name>AVTransportID</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_AVTransportID</relatedStateVariable>
				</argument>
				<argument>
					<name>ProtocolInfo</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_ProtocolInfo</relatedStateVariable>
				</argument>
				<argument>
					<name>PeerConnectionManager</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_ConnectionManager</relatedStateVariable>
				</argument>
				<argument>
					<name>PeerConnectionID</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_ConnectionID</relatedStateVariable>
				</argument>
				<argument>
					<name>Direction</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_Direction</relatedStateVariable>
				</argument>
				<argument>
					<name>Status</name>
					<direction>out</direction>
					<relatedStateVariable>A_ARG_TYPE_ConnectionStatus</relatedStateVariable>
				</argument>
			</argumentList>
		</action>
		<action>
			<name>GetProtocolInfo</name>
			<argumentList>
				<argument>
					<name>Source</name>
					<direction>out</direction>
					<relatedStateVariable>SourceProtocolInfo</relatedStateVariable>
				</argument>
				<argument>
					<name>Sink</name>
					<direction>out</direction>
					<relatedStateVariable>SinkProtocolInfo</relatedStateVariable>
				</argument>
			</argumentList>
		</action>
		<action>
			<name>GetCurrentConnectionIDs</name>
			<argumentList>
				<argument>
					<name>ConnectionIDs</name>
					<direction>out</direction>
					<relatedStateVariable>CurrentConnectionIDs</relatedStateVariable>
				</argument>
			</argumentList>
		</action>
	</actionList>
	<serviceStateTable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_ProtocolInfo</name>
			<dataType>string</dataType>
		</stateVariable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_ConnectionStatus</name>
			<dataType>string</dataType>
			<allowedValueList>
				<allowedValue>OK</allowedValue>
				<allowedValue>ContentFormatMismatch</allowedValue>
				<allowedValue>InsufficientBandwidth</allowedValue>
				<allowedValue>UnreliableChannel</allowedValue>
				<allowedValue>Unknown</allowedValue>
			</allowedValueList>
		</stateVariable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_AVTransportID</name>
			<dataType>i4</dataType>
		</stateVariable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_RcsID</name>
			<dataType>i4</dataType>
		</stateVariable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_ConnectionID</name>
			<dataType>i4</dataType>
		</stateVariable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_ConnectionManager</name>
			<dataType>string</dataType>
		</stateVariable>
		<stateVariable sendEvents="yes">
			<name>SourceProtocolInfo</name>
			<dataType>string</dataType>
		</stateVariable>
		<stateVariable sendEvents="yes">
			<name>SinkProtocolInfo</name>
			<dataType>string</dataType>
		</stateVariable>
		<stateVariable sendEvents="no">
			<name>A_ARG_TYPE_Direction</name>
			<dataType>string</dataType>
			<allowedValueList>
				<allowedValue>Input</allowedValue>
				<allowedValue>Output</allowedValue>
			</allowedValueList>
		</stateVariable>
		<stateVariable sendEvents="yes">
			<name>CurrentConnectionIDs</name>
			<dataType>string</dataType>
		</stateVariable>
	</serviceStateTable>
</scpd>)xml";

// The array length is the stored length plus one per LF, because each LF gains a CR in front of
// it. For example, a text "a\nb" of 3 characters with one LF needs 4, giving "a\r\nb". Both terms
// are computed from kScpd itself, so editing the XML above needs no change here.
constexpr auto kScpdCrlf = internal::ToCrlf<kScpd.size() + internal::CountLineFeeds(kScpd)>(kScpd);

}  // namespace

// Returns a view over the static converted array, so the view stays valid for the whole program
// and nothing is built at run time. Its length counts the added CRs, so it is longer than kScpd.
std::string_view ConnectionManagerScpd() {
  return internal::AsView(kScpdCrlf);
}

}  // namespace upnp
