#include "recorder/core/station.h"

namespace olvo::recorder {

// Resource string 101: the encoding profile every recording is made with, in
// the encoder's XML profile format. One constant-bit-rate WMA v2 stream (about
// 64 kbit/s, 44 100 Hz, stereo) and one 12 kbit/s WMV3 stream at one frame a
// second with a key frame every second, the picture as large as the input.
QString encodingProfileResource() {
    return QString::fromUtf8(R"PRX(<profile version="589824"
             storageformat="1"
             name="Adaptív átviteli sebességű hang (CBR) / Adaptív átviteli sebességű videó (CBR)"
             description="">
       <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}"
       streamnumber="1"
       streamname="Audio Stream"
       inputname="Audio40e"
       bitrate="64040"
       bufferwindow="-1"
       reliabletransport="0"
       decodercomplexity=""
       rfc1766langid="hu"
 >
     <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}"
       bfixedsizesamples="1"
       btemporalcompression="0"
       lsamplesize="1487">
       <waveformatex wFormatTag="353"
                     nChannels="2"
                     nSamplesPerSec="44100"
                     nAvgBytesPerSec="8005"
                     nBlockAlign="1487"
                     wBitsPerSample="16"
                     codecdata="008800000F00792E0000"/>
     </wmmediatype>
     </streamconfig>
       <streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}"
       streamnumber="2"
       streamname="Video Stream"
       inputname="Video40e"
       bitrate="12000"
       bufferwindow="-1"
       reliabletransport="0"
       decodercomplexity="CP"
       rfc1766langid="hu"
 >
       <videomediaprops maxkeyframespacing="10000000"
                        quality="10"/>
     <wmmediatype subtype="{33564D57-0000-0010-8000-00AA00389B71}"
       bfixedsizesamples="0"
       btemporalcompression="1"
       lsamplesize="0">
   <videoinfoheader dwbitrate="12000"
                    dwbiterrorrate="0"
                    avgtimeperframe="10000000">
    <rcsource left="0"
              top="0"
              right="0"
              bottom="0"/>
    <rctarget left="0"
              top="0"
              right="0"
              bottom="0"/>
        <bitmapinfoheader biwidth="0"
                          biheight="0"
                          biplanes="1"
                          bibitcount="24"
                          bicompression="WMV3"
                          bisizeimage="0"
                          bixpelspermeter="0"
                          biypelspermeter="0"
                          biclrused="0"
                          biclrimportant="0"/>
   </videoinfoheader>
     </wmmediatype>
     </streamconfig>
</profile>
)PRX");
}

}  // namespace olvo::recorder
