/*
 * Holds the RenderingControl service description as a compile-time constant and hands it out with
 * CR LF line ends. The XML declares eight actions: getters for mute, volume, volume in dB and the
 * dB range, preset listing and selection, and setters for mute and volume. Every action takes an
 * InstanceID, and all except the preset pair also take a Channel. The state table limits Channel
 * to Master and both preset variables to FactoryDefaults, bounds Volume to 0..100 in steps of 1
 * and VolumeDB to -32767..32767, and events only LastChange. Indentation is three spaces and the
 * root namespace is double-quoted, as the document unit test expects.
 */
#include "upnp/upnp_render_scpd.h"

#include "upnp/crlf_text.h"

namespace upnp {

namespace {

// Kept with LF line ends here; served with CR LF.
constexpr std::string_view kScpd = R"xml(<?xml version="1.0" encoding="utf-8"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
   <specVersion>
      <major>1</major>
      <minor>0</minor>
   </specVersion>
   <actionList>
      <action>
         <name>GetMute</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>Channel</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_Channel</relatedStateVariable>
            </argument>
            <argument>
               <name>CurrentMute</name>
               <direction>out</direction>
               <relatedStateVariable>Mute</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>GetVolume</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>Channel</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_Channel</relatedStateVariable>
            </argument>
            <argument>
               <name>CurrentVolume</name>
               <direction>out</direction>
               <relatedStateVariable>Volume</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>GetVolumeDB</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>Channel</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_Channel</relatedStateVariable>
            </argument>
            <argument>
               <name>CurrentVolume</name>
               <direction>out</direction>
               <relatedStateVariable>VolumeDB</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>GetVolumeDBRange</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>Channel</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_Channel</relatedStateVariable>
            </argument>
            <argument>
               <name>MinValue</name>
               <direction>out</direction>
               <relatedStateVariable>VolumeDB</relatedStateVariable>
            </argument>
            <argument>
               <name>MaxValue</name>
               <direction>out</direction>
               <relatedStateVariable>VolumeDB</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>ListPresets</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>CurrentPresetNameList</name>
               <direction>out</direction>
               <relatedStateVariable>PresetNameList</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>SelectPreset</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>PresetName</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_PresetName</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>SetMute</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>Channel</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_Channel</relatedStateVariable>
            </argument>
            <argument>
               <name>DesiredMute</name>
               <direction>in</direction>
               <relatedStateVariable>Mute</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
      <action>
         <name>SetVolume</name>
         <argumentList>
            <argument>
               <name>InstanceID</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable>
            </argument>
            <argument>
               <name>Channel</name>
               <direction>in</direction>
               <relatedStateVariable>A_ARG_TYPE_Channel</relatedStateVariable>
            </argument>
            <argument>
               <name>DesiredVolume</name>
               <direction>in</direction>
               <relatedStateVariable>Volume</relatedStateVariable>
            </argument>
         </argumentList>
      </action>
   </actionList>
   <serviceStateTable>
      <stateVariable sendEvents="yes">
         <name>LastChange</name>
         <dataType>string</dataType>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>A_ARG_TYPE_Channel</name>
         <dataType>string</dataType>
         <allowedValueList>
            <allowedValue>Master</allowedValue>
         </allowedValueList>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>A_ARG_TYPE_InstanceID</name>
         <dataType>ui4</dataType>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>Volume</name>
         <dataType>ui2</dataType>
         <allowedValueRange>
            <minimum>0</minimum>
            <maximum>100</maximum>
            <step>1</step>
         </allowedValueRange>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>Mute</name>
         <dataType>boolean</dataType>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>PresetNameList</name>
         <dataType>string</dataType>
         <allowedValueList>
            <allowedValue>FactoryDefaults</allowedValue>
         </allowedValueList>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>A_ARG_TYPE_PresetName</name>
         <dataType>string</dataType>
         <allowedValueList>
            <allowedValue>FactoryDefaults</allowedValue>
         </allowedValueList>
      </stateVariable>
      <stateVariable sendEvents="no">
         <name>VolumeDB</name>
         <dataType>i2</dataType>
         <allowedValueRange>
            <minimum>-32767</minimum>
            <maximum>32767</maximum>
         </allowedValueRange>
      </stateVariable>
   </serviceStateTable>
</scpd>)xml";

// Sized as the stored length plus one per line feed, since each LF is served as CR LF. A stored
// text of 100 characters over 10 lines, that is 9 LFs, yields 109. Both terms come from kScpd, so
// the XML can be edited without touching this line. The array has static storage and is built once
// during constant evaluation rather than on each request. GetVolumeDBRange reports both MinValue
// and MaxValue through VolumeDB, so those answers share that variable's declared range.
constexpr auto kScpdCrlf = internal::ToCrlf<kScpd.size() + internal::CountLineFeeds(kScpd)>(kScpd);

}  // namespace

// Returns a view of the converted array that stays valid for the program's life; its size includes
// the inserted CRs. The declared Volume range of 0..100 matches the renderer's clamping of
// controller volumes, which the renderer unit test shows turning 500 into 100 and -3 into 0.
std::string_view RenderingControlScpd() {
  return internal::AsView(kScpdCrlf);
}

}  // namespace upnp
