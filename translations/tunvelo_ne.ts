<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ne_NP">
<context>
    <name>AboutWindow</name>
    <message>
        <source>Opens the home page in the web browser</source>
        <translation>वेब ब्राउजरमा होमपेज खोल्छ</translation>
    </message>
</context>
<context>
    <name>GstMediaPlayer</name>
    <message>
        <source>Media player</source>
        <translation>मिडिया प्लेयर</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>स्थिति</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>बन्द गर्नुहोस्</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>आवाज</translation>
    </message>
    <message>
        <source>Buffering %1 %</source>
        <translation>लोड हुँदैछ %1 %</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>फेरि जोड्दै…</translation>
    </message>
    <message>
        <source>Waiting for the network…</source>
        <translation>नेटवर्कको प्रतीक्षा गर्दै…</translation>
    </message>
    <message>
        <source>Cannot reach the server, trying again…</source>
        <translation>सर्भरसम्म पुग्न सकिएन, फेरि प्रयास गर्दै…</translation>
    </message>
    <message>
        <source>Play/Pause</source>
        <translation>बजाउनुहोस्/एकछिन रोक्नुहोस्</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>आवाज बन्द गर्नुहोस्</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>तयार छ</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>बन्द छ</translation>
    </message>
    <message>
        <source>Server not found</source>
        <translation>सर्भर भेटिएन</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>सर्भरले जडान स्वीकारेन</translation>
    </message>
    <message>
        <source>Song not found on the server</source>
        <translation>सर्भरमा गीत भेटिएन</translation>
    </message>
    <message>
        <source>Server error</source>
        <translation>सर्भरमा समस्या आयो</translation>
    </message>
    <message>
        <source>Server error: endless redirect</source>
        <translation>सर्भरमा समस्या: एउटै ठेगानामा घुमिरह्यो</translation>
    </message>
    <message>
        <source>Not an MP3 stream</source>
        <translation>यो MP3 गीत होइन</translation>
    </message>
    <message>
        <source>Server not responding</source>
        <translation>सर्भरले जवाफ दिएन</translation>
    </message>
    <message>
        <source>Connection too slow</source>
        <translation>जडान धेरै ढिलो छ</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>जडान टुट्यो</translation>
    </message>
    <message>
        <source>No sound output</source>
        <translation>आवाज बजाउने उपकरण भेटिएन</translation>
    </message>
    <message>
        <source>Cannot play this stream</source>
        <translation>यो गीत बजाउन सकिएन</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>जोड्दै…</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>बज्दैछ</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>एकछिन रोकिएको छ</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>सकियो</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>एकछिन रोक्नुहोस्</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>बजाउनुहोस्</translation>
    </message>
    <message>
        <source>Sound on</source>
        <translation>आवाज खोल्नुहोस्</translation>
    </message>
    <message>
        <source>Volume: %1</source>
        <translation>आवाज: %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ठीक छ</translation>
    </message>
    <message>
        <source>The server does not send the whole song</source>
        <translation>सर्भरले पूरा गीत पठाउँदैन</translation>
    </message>
    <message>
        <source>This song needs the network</source>
        <translation>यो गीत बजाउन नेटवर्क चाहिन्छ</translation>
    </message>
    <message>
        <source>%1, nothing to play</source>
        <translation>%1, बजाउन केही छैन</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>status, song</comment>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Nothing to play: choose a song in the list</source>
        <translation>बजाउन केही छैन: सूचीबाट गीत छान्नुहोस्</translation>
    </message>
    <message>
        <source>Playing, %1</source>
        <translation>बज्दैछ, %1</translation>
    </message>
    <message>
        <source>Volume %1</source>
        <translation>आवाज %1</translation>
    </message>
    <message>
        <source>Muted</source>
        <translation>आवाज बन्द छ</translation>
    </message>
</context>
<context>
    <name>ListBox</name>
    <message>
        <source>%1 of %2</source>
        <comment>place of an entry in the list</comment>
        <translation>%2 मध्ये %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>About Tunvelo</source>
        <translation>Tunvelo को बारेमा</translation>
    </message>
    <message>
        <source>Opens the About window</source>
        <translation>Tunvelo को बारेमा जानकारी दिने विन्डो खोल्छ</translation>
    </message>
    <message>
        <source>Tunvelo product page</source>
        <translation>Tunvelo को वेबपेज</translation>
    </message>
    <message>
        <source>Opens the product page in the web browser</source>
        <translation>वेब ब्राउजरमा Tunvelo को वेबपेज खोल्छ</translation>
    </message>
    <message>
        <source>Songs</source>
        <translation>गीतहरू</translation>
    </message>
    <message>
        <source>Plays offline: kept on this computer</source>
        <translation>अफलाइन बज्छ: यो कम्प्युटरमा राखिएको छ</translation>
    </message>
    <message>
        <source>Needs the network: not kept on this computer yet</source>
        <translation>नेटवर्क चाहिन्छ: यो कम्प्युटरमा अझै राखिएको छैन</translation>
    </message>
</context>
<context>
    <name>PlayerDisplay</name>
    <message>
        <source>Elapsed time</source>
        <translation>बितेको समय</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>गीतको नाम</translation>
    </message>
</context>
<context>
    <name>WebLinks</name>
    <message>
        <source>The page %1 could not be opened.</source>
        <translation>%1 पेज खोल्न सकिएन।</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ठीक छ</translation>
    </message>
</context>
</TS>
