<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Accessibility</name>
    <message>
        <source>lit</source>
        <translation>leuchtet</translation>
    </message>
    <message>
        <source>dark</source>
        <translation>dunkel</translation>
    </message>
    <message>
        <source>%1 % of full scale</source>
        <translation>%1 % der Vollaussteuerung</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>C</source>
        <comment>the locale of this translation, such as de_DE</comment>
        <translation>de_DE</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>last recording %1, %2 (%3)</source>
        <translation>letzte Aufnahme %1, %2 (%3)</translation>
    </message>
    <message>
        <source>Monitoring</source>
        <translation>Abhören</translation>
    </message>
    <message>
        <source>Waiting for the trigger</source>
        <translation>Warten auf den Trigger</translation>
    </message>
    <message>
        <source>Recording %1</source>
        <translation>Aufnahme %1</translation>
    </message>
    <message>
        <source>%1 written</source>
        <translation>%1 geschrieben</translation>
    </message>
    <message>
        <source>%1 free</source>
        <translation>%1 frei</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>LED-&amp;Meter</source>
        <translation>LED-&amp;Meter</translation>
    </message>
    <message>
        <source>Record &amp;Device</source>
        <translation>Ein&amp;gang</translation>
    </message>
    <message>
        <source>&amp;Level Control</source>
        <translation>&amp;Pegelsteller</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Tr&amp;igger-Level</source>
        <translation>Tr&amp;igger-Pegel</translation>
    </message>
    <message>
        <source>Le&amp;vel</source>
        <translation>Pege&amp;l</translation>
    </message>
    <message>
        <source>&amp;Balance</source>
        <translation>&amp;Balance</translation>
    </message>
    <message>
        <source>number of consecutive samples per block exceeding limit</source>
        <translation>Anzahl aufeinanderfolgender Samples je Block über der Grenze</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>Aufnahme beenden</translation>
    </message>
    <message>
        <source>Start recording - select filename first</source>
        <translation>Aufnahme starten – zuerst Dateinamen wählen</translation>
    </message>
    <message>
        <source>Monitor input</source>
        <translation>Eingang abhören</translation>
    </message>
    <message>
        <source>Select filename</source>
        <translation>Dateinamen wählen</translation>
    </message>
    <message>
        <source>&amp;Triggered</source>
        <translation>Ge&amp;triggert</translation>
    </message>
    <message>
        <source>Level M&amp;ode</source>
        <translation>Pegelmod&amp;us</translation>
    </message>
    <message>
        <source>Level/Balan&amp;ce</source>
        <translation>Pegel/Balan&amp;ce</translation>
    </message>
    <message>
        <source>L&amp;evel L/R</source>
        <translation>P&amp;egel L/R</translation>
    </message>
    <message>
        <source>&amp;ALC Mode</source>
        <translation>&amp;ALC-Modus</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Down only</source>
        <translation>Nur abwärts</translation>
    </message>
    <message>
        <source>Up/Down</source>
        <translation>Auf/Ab</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>&amp;Advanced...</source>
        <translation>&amp;Erweitert...</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Index</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>You will remove the registry key where the settings were saved.<byte value="xd"/>
To uninstall simply delete the program and help files.</source>
        <translation>Der Registry-Schlüssel, unter dem die Einstellungen gespeichert wurden, wird entfernt.<byte value="xd"/>
Zum Deinstallieren einfach das Programm und die Hilfedateien löschen.</translation>
    </message>
    <message>
        <source>%1 frames (%2 s) of the recording were lost: the sound system delivered them while the program could not take them in time, so the file has gaps there.</source>
        <translation>%L1 Frames (%L2 s) der Aufnahme gingen verloren: Das Soundsystem lieferte sie, während das Programm sie nicht rechtzeitig annehmen konnte, daher hat die Datei dort Lücken.</translation>
    </message>
    <message>
        <source>No sound server: recording the built-in test signal</source>
        <translation>Kein Soundserver: Aufnahme des eingebauten Testsignals</translation>
    </message>
    <message>
        <source>Settings file unreadable: kept as %1, defaults in use</source>
        <translation>Einstellungsdatei unlesbar: als %1 aufbewahrt, Standardwerte in Gebrauch</translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation>Aufnahme starten</translation>
    </message>
    <message>
        <source>Level left</source>
        <translation>Pegel links</translation>
    </message>
    <message>
        <source>Level right</source>
        <translation>Pegel rechts</translation>
    </message>
    <message>
        <source>Left level</source>
        <translation>Linker Pegel</translation>
    </message>
    <message>
        <source>Right level</source>
        <translation>Rechter Pegel</translation>
    </message>
    <message>
        <source>Recording lamp</source>
        <translation>Aufnahmelampe</translation>
    </message>
    <message>
        <source>Left clip count</source>
        <translation>Übersteuerungen links</translation>
    </message>
    <message>
        <source>Right clip count</source>
        <translation>Übersteuerungen rechts</translation>
    </message>
    <message>
        <source>A&amp;uto</source>
        <translation>Automati&amp;k</translation>
    </message>
    <message>
        <source>%1 % (%2 dB)</source>
        <translation>%1 % (%2 dB)</translation>
    </message>
    <message>
        <source>%1/%2 % (%3/%4 dB)</source>
        <translation>%1/%2 % (%3/%4 dB)</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>lowered %1 s ago</source>
        <translation>vor %1 s gesenkt</translation>
    </message>
    <message>
        <source>raised %1 s ago</source>
        <translation>vor %1 s angehoben</translation>
    </message>
    <message>
        <source>Level control: volume at %1, %2</source>
        <translation>Pegelregelung: Lautstärke %1, %2</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>A sound recorder that keeps an eye on the input level.

Built with thanks on the work of others:
- TAudio, the audio component for wave input, wave output and the mixer, here in a changed form;
- TExtendEdit, the numeric edit control of the record settings;
- TLEDMeter and TScrewPanel, the LED bar meter and the screw panel of the RackCtls pack.
</source>
        <translation>Ein Aufnahmeprogramm, das den Eingangspegel im Auge behält.

Mit Dank auf der Arbeit anderer gebaut:
- TAudio, die Audiokomponente für Wave-Eingang, Wave-Ausgang und Mixer, hier in veränderter Form;
- TExtendEdit, das Zahlenfeld der Aufnahmeeinstellungen;
- TLEDMeter und TScrewPanel, die LED-Pegelanzeige und die Schraubenplatte des RackCtls-Pakets.
</translation>
    </message>
</context>
<context>
    <name>TOKBottomDlg</name>
    <message>
        <source>Record Settings</source>
        <translation>Aufnahmeeinstellungen</translation>
    </message>
    <message>
        <source>Bits/Sample</source>
        <translation>Bits/Sample</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Samplerate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>The sample rate must lie between %1 and %2 Hz.</source>
        <translation>Die Abtastrate muss zwischen %1 und %2 Hz liegen.</translation>
    </message>
</context>
<context>
    <name>TSaveDialog</name>
    <message>
        <source>%1
This is no file that can be recorded into. Choose another name.</source>
        <translation>%1
In dies lässt sich nicht aufnehmen: Es ist keine Datei. Bitte einen anderen Namen wählen.</translation>
    </message>
    <message>
        <source>%1
This file is read-only. Choose another name.</source>
        <translation>%1
Diese Datei ist schreibgeschützt. Bitte einen anderen Namen wählen.</translation>
    </message>
    <message>
        <source>%1
No file can be made in this folder. Choose another folder.</source>
        <translation>%1
In diesem Ordner kann keine Datei angelegt werden. Bitte einen anderen Ordner wählen.</translation>
    </message>
</context>
<context>
    <name>WinHelpService</name>
    <message>
        <source>Gainbird Help</source>
        <translation>Gainbird-Hilfe</translation>
    </message>
    <message>
        <source>Unknown help command %1.</source>
        <translation>Unbekannter Hilfebefehl %1.</translation>
    </message>
    <message>
        <source>The help file %1 cannot be found.</source>
        <translation>Die Hilfedatei %1 wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The help file %1 has no topic for context %2.</source>
        <translation>Die Hilfedatei %1 hat kein Thema für Kontext %2.</translation>
    </message>
    <message>
        <source>&amp;Contents</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Vorwärts</translation>
    </message>
</context>
</TS>
