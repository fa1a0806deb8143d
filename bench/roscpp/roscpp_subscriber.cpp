// The subscriber that users of ROS 1 would write instead of the listener, as a peer of
// the benchmark: roscpp's public API only (Debian's libroscpp-dev). It subscribes to a
// std_msgs/String topic with a callback queue of 2, as the listener does, and logs
// "Received: <text>" for each message with roscpp's own INFO log call, which writes the
// line to standard output and the record to /rosout. SIGINT ends ros::spin (roscpp's own
// handler), and the node withdraws its registrations on the way out.
//
// Usage: roscpp_subscriber [topic, default chatter] [ROS remappings...]

#include <ros/ros.h>
#include <std_msgs/String.h>

#include <string>

namespace {

void on_message(const std_msgs::String::ConstPtr& message) { ROS_INFO("Received: %s", message->data.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "roscpp_subscriber");
  // ros::init has taken the remappings out of argv; what is left is ours.
  std::string topic = argc > 1 ? argv[1] : "chatter";
  ros::NodeHandle node;
  ros::Subscriber subscription = node.subscribe(topic, 2, on_message);
  ros::spin();
  return 0;
}
